/*
 * Installs a fresh headless platform for each test, resets every module's state, connects the
 * program's hooks again, and gives the test its own temporary folder and config location. TearDown
 * clears the picture and removes the folder. The free helpers read a file whole, turn the 24-bit
 * bottom-up DIB into top-down RGB, and load a file with its kind taken from its name.
 */
#include "tests/support/headless_fixture.h"

#include <fstream>
#include <iterator>
#include <unistd.h>

#include "app/connections.h"
#include "collections/batch.h"
#include "config/settings.h"
#include "core/core_state.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "exif/exif_parser.h"
#include "formats/format_table.h"
#include "ops/ops_state.h"
#include "shell/shell_state.h"
#include "zaap/zaap_link.h"

void HeadlessTest::SetUp()
{
    auto platform = std::make_unique<HeadlessPlatform>();
    platform->EchoStandardOutput = false;
    platform->EchoBoxes = false;
    // The raw pointer is taken before the move, because `platform` is empty once moved.
    platform_ = platform.get();
    SetPlatform(std::move(platform));
    MainWindow = nullptr;

    ResetCoreState();
    ResetOpsState();
    ResetFormatsState();
    ResetConfigState();
    ResetCollectionsState();
    ResetShellState();
    ResetExifState();
    ResetZaapState();
    // Connected after the resets, which unset the hooks the program installs.
    ConnectProgram();

    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The folder name holds the process id, suite and test name, so separate tests never share a
    // folder; the removal first clears anything left under the same name.
    temp_ = std::filesystem::temp_directory_path() /
            ("qob-test-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(temp_);
    std::filesystem::create_directories(temp_);
    // The settings file of a test lives in its own folder.
    setenv("XDG_CONFIG_HOME", temp_.c_str(), 1);
    unsetenv("QOB_CONFIG_PATH");
}

void HeadlessTest::TearDown()
{
    CurrentImage = CurrentImageRecord{};
    std::error_code error;
    // The error_code overload lets a failed removal pass without throwing out of TearDown.
    std::filesystem::remove_all(temp_, error);
}

std::string HeadlessTest::TempPath(const std::string& name) const
{
    return (temp_ / name).string();
}

std::string HeadlessTest::WriteTempFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const
{
    const std::string path = TempPath(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::string> HeadlessTest::MessageTexts() const
{
    std::vector<std::string> texts;
    for (const auto& message : platform_->Messages)
        texts.push_back(message.Text);
    return texts;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> CurrentImageRgb()
{
    const std::uint32_t width = CurrentImage.Width, height = CurrentImage.Height;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    // Any other depth, or no pixel bits, gives an empty vector rather than the zero-filled one.
    if (CurrentImage.BitsPerPixel != 24 || !CurrentImage.DibBits)
        return {};
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = DibRow(height - 1 - y);
        std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (std::uint32_t x = 0; x < width; ++x) {
            // DIB pixels are stored blue first: stored bytes 0x11, 0x22, 0x33 come out as 0x33,
            // 0x22, 0x11.
            out[3 * x + 0] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x + 0];
        }
    }
    return rgb;
}

int LoadPicture(const std::string& path)
{
    std::uint32_t kind = 0;
    // An unknown name returns -1 before CurrentImage is touched.
    if (FileKindFromName(path, kind) < 0)
        return -1;
    CurrentImage.FileKind = kind;
    // A local copy is passed, so any change LoadImageFile makes to it stays out of the caller's
    // string.
    std::string editable = path;
    return LoadImageFile(MainWindow, editable);
}
