// The Exif report: its text line by line, the thumbnail decoded beside the picture without
// touching it, and the dialog with its copy to the clipboard.
#include <string>
#include <vector>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "exif/exif_parser.h"
#include "exif/exif_report.h"
#include "formats/jpeg.h"
#include "tests/support/headless_fixture.h"

namespace {

// Root of the camera samples inside the shared corpus, built from QOB_CORPUS_DIR.
const std::string ExifSamples = std::string(QOB_CORPUS_DIR) + "/exif-samples/jpg";

class ExifReportTest : public HeadlessTest {};

TEST_F(ExifReportTest, ReportTextHasEveryLineInItsOrder)
{
    // Every field is set to a value that selects one known wording, so every line of the report
    // appears and its order can be checked.
    ExifInfoRecord& info = ExifInfo;
    info.FileName = "photo.jpg";
    info.FileSize = 123456;
    info.CameraMake = "Maker";
    info.CameraModel = "Model";
    info.DateTime = "2024:05:06 07:08:09";
    info.Software = "Firmware";
    info.Width = 640;
    info.Height = 480;
    info.Orientation = 6;
    info.ColourSpace = 2;
    info.FlashUsed = 1;
    info.FocalLength = 7.2;
    info.CCDWidth = 25.4;
    info.ExposureTime = 0.008;
    info.ApertureFNumber = 2.8;
    info.Distance = 1.5;
    info.ISOequivalent = 100;
    info.ExposureBias = -0.67;
    info.Whitebalance = 1;
    info.MeteringMode = 5;
    info.ExposureProgram = 2;
    // 0xC2 is the JPEG frame marker for progressive DCT, which the report shows as Progressive.
    info.Process = 0xC2;
    info.Comment = "Holiday";
    // The creation time is given with a leading space. The expected line shows it after the colon
    // with no extra space.
    InfoCreationTime = " 6/05/24  7:08:08";
    // Lines come in a fixed order, each ending in CRLF. The focal length line adds a 35 mm
    // equivalent from CCDWidth 25.4, and 0.008 s is also shown as 1/125.
    EXPECT_EQ(BuildExifReportText(),
              "File name\t\t: photo.jpg\r\n"
              "File size\t\t: 123456 bytes\r\n"
              "File creation date\t: 6/05/24  7:08:08\r\n"
              "Camera make\t: Maker\r\n"
              "Camera model\t: Model\r\n"
              "Image Date/Time\t: 2024:05:06 07:08:09\r\n"
              "Software\t\t: Firmware\r\n"
              "Resolution\t: 640 x 480\r\n"
              "Orientation\t: rotate 90\r\n"
              "Colour\t\t: RGB Colour\r\n"
              "Flash used\t: Yes\r\n"
              "Focal length\t: 7.2 mm  (35mm equivalent: 10mm)\r\n"
              "CCD width\t: 25.40mm\r\n"
              "Exposure time\t: 0.008 s  (1/125)\r\n"
              "Aperture\t\t: f/2.8\r\n"
              "Focus dist.\t: 1.50m\r\n"
              "ISO equiv.\t: 100\r\n"
              "Exposure bias\t:-0.67\r\n"
              "Whitebalance\t: sunny\r\n"
              "Metering Mode\t: matrix\r\n"
              "Exposure\t\t: program (auto)\r\n"
              "Jpeg process\t: Progressive\r\n"
              "Comment\t\t: Holiday\r\n");
}

TEST_F(ExifReportTest, LinesThatDependOnTheirValues)
{
    struct Case {
        const char* What;
        void (*Set)(ExifInfoRecord&);
        const char* Present; // a line the report holds
        const char* Absent;  // a text it does not hold (nullptr: none)
    };
    // Each case starts from a default record and changes one field. Present must appear in the
    // text, and Absent, when given, must not.
    const Case cases[] = {
        {"a long exposure has no fraction", [](ExifInfoRecord& i) { i.ExposureTime = 2; },
         "Exposure time\t: 2.000 s \r\n", "(1/"},
        {"a negative distance is infinite", [](ExifInfoRecord& i) { i.Distance = -1; },
         "Focus dist.\t: Infinite\r\n", nullptr},
        {"automatic white balance has no line", [](ExifInfoRecord& i) { i.Whitebalance = 0; },
         "Jpeg process", "Whitebalance"},
        {"any other white balance is cloudy", [](ExifInfoRecord& i) { i.Whitebalance = 9; },
         "Whitebalancet\t: cloudy\r\n", nullptr},
        {"an unknown frame code", [](ExifInfoRecord& i) { i.Process = 0xC4; },
         "Jpeg process\t: Unknown\r\n", nullptr},
        {"flash not given has no line, none fired says No", [](ExifInfoRecord& i) { i.FlashUsed = 0; },
         "Flash used\t: No\r\n", nullptr},
        {"no make, no camera lines", [](ExifInfoRecord&) {}, "Orientation\t: Undefined\r\n", "Camera"},
        {"the focal length without a sensor width", [](ExifInfoRecord& i) { i.FocalLength = 50; },
         "Focal length\t: 50.0mm\r\n", "CCD width"},
        {"an exposure too short for an int fraction", [](ExifInfoRecord& i) { i.ExposureTime = 1e-300; },
         "(1/0)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Reset for each case, so only the field the case sets differs from the defaults.
        ExifInfo = ExifInfoRecord{};
        c.Set(ExifInfo);
        const std::string text = BuildExifReportText();
        // On failure, the whole text is printed for inspection.
        EXPECT_NE(text.find(c.Present), std::string::npos) << text;
        if (c.Absent) {
            EXPECT_EQ(text.find(c.Absent), std::string::npos) << text;
        }
    }

    // A comment the length of the parser's limit still leaves the report within its buffer.
    ExifInfo = ExifInfoRecord{};
    // A 199-character comment and a 5000-character file name overrun the limit, so the text is cut
    // to exactly ExifReportLimit characters.
    ExifInfo.Comment = std::string(199, 'c');
    ExifInfo.FileName = std::string(5000, 'n');
    EXPECT_EQ(BuildExifReportText().size(), ExifReportLimit);
}

// What a decode must leave as it was.
struct PictureFacts {
    std::uint16_t Width, Height, BitsPerPixel;
    // Compared by address, so a reallocated picture or file buffer shows as a change even when the
    // contents match.
    const std::uint8_t* Bits;
    const std::uint8_t* Buffer;
    std::size_t FileEnd;
    int Process;
    std::string Title;
    // Defaulted equality compares every member in turn, including the title string.
    bool operator==(const PictureFacts&) const = default;
};

// Snapshot of the current picture, the file buffer and the JPEG process code that the thumbnail
// decode must not disturb.
PictureFacts Facts()
{
    return {CurrentImage.Width, CurrentImage.Height, CurrentImage.BitsPerPixel, CurrentImage.DibBits.get(),
            FileBuffer.Data(),  FileBuffer.FileEnd,  JpegProcessCode,            CurrentImage.Title};
}

TEST_F(ExifReportTest, ThumbnailIsDecodedBesideThePictureWithoutTouchingIt)
{
    ASSERT_GE(LoadPicture(ExifSamples + "/Canon_40D.jpg"), 0);
    ASSERT_FALSE(KeptExifThumbnail.empty());
    // Taken after the load and before the decode, so any difference comes from the decode.
    const PictureFacts before = Facts();
    ExifThumbnailBitmap thumbnail;
    // Decodes the kept thumbnail into its own bitmap and returns 0.
    ASSERT_EQ(DecodeExifThumbnail(nullptr, "Canon_40D.jpg", thumbnail), 0);
    EXPECT_TRUE(thumbnail.Found);
    // exiftool -b -ThumbnailImage gives a picture of 68 x 46.
    EXPECT_EQ(thumbnail.Width, 68);
    EXPECT_EQ(thumbnail.Height, 46);
    // 68 pixels × 3 bytes = 204, a multiple of 4, so the rows carry no padding.
    EXPECT_EQ(thumbnail.Stride, 204);
    EXPECT_EQ(thumbnail.Bits.size(), 204u * 46);
    // The picture, its buffer, process code and title are as before the decode.
    EXPECT_EQ(Facts(), before);
    // The thumbnail mode flag is back off once the decode is done.
    EXPECT_FALSE(ExifThumbnailMode);
    EXPECT_TRUE(JpegExifFlag);
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(ExifReportTest, MissingFaultyOrUndecodableThumbnailsShowTheGreyArea)
{
    struct Case {
        const char* What;
        std::vector<std::uint8_t> Bytes;
        const char* Message; // nullptr: none
        const char* Caption;
    };
    // Each case puts bytes in KeptExifThumbnail and gives the expected message and caption. A null
    // caption means no message at all.
    const Case cases[] = {
        {"none kept", {}, nullptr, nullptr},
        {"not a JPEG stream", {0x12, 0x34, 0x56}, "Faulty Thumbnail Header should be FFD8 but is: 1234", "Exif Thumbnail"},
        {"one byte", {0x01}, "Faulty Thumbnail Header should be FFD8 but is:  1 0", "Exif Thumbnail"},
        {"a stream the decoder refuses", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03, 0x00, 0xFF, 0xD9}, nullptr,
         "Show Exif Data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Desk().Messages.clear();
        KeptExifThumbnail = c.Bytes;
        ExifThumbnailBitmap thumbnail;
        // Returns 0 even when no thumbnail can be shown.
        ASSERT_EQ(DecodeExifThumbnail(nullptr, "photo.jpg", thumbnail), 0);
        EXPECT_FALSE(thumbnail.Found);
        // The grey placeholder is 160 × 120, and its first byte is 222.
        EXPECT_EQ(thumbnail.Width, 160);
        EXPECT_EQ(thumbnail.Height, 120);
        EXPECT_EQ(thumbnail.Bits.front(), 222);
        // A thumbnail that could not be shown is dropped from KeptExifThumbnail.
        EXPECT_TRUE(KeptExifThumbnail.empty());
        if (!c.Caption) {
            EXPECT_TRUE(Desk().Messages.empty());
            continue;
        }
        ASSERT_EQ(Desk().Messages.size(), 1u);
        // The text of the decoder's refusal is not fixed. Only its caption is checked.
        if (c.Message) {
            EXPECT_EQ(Desk().Messages[0].Text, c.Message);
        }
        EXPECT_EQ(Desk().Messages[0].Caption, c.Caption);
    }
}

TEST_F(ExifReportTest, DialogShowsTheReportAndThumbnailAndCopiesTheText)
{
    ASSERT_GE(LoadPicture(ExifSamples + "/Canon_40D.jpg"), 0);
    // Shown as the first two lines of the report.
    InfoFileName = "Canon_40D.jpg";
    InfoFileSize = 7958;
    // The scripted dialog presses the copy button, then OK, which ends it with IDOK.
    Desk().DialogScripts.push_back({{DialogStep::Press, ExifCopyButton, "", 0}, {DialogStep::Press, IDOK, "", 0}});
    EXPECT_EQ(ShowExifReport(nullptr, ExifSamples + "/Canon_40D.jpg"), IDOK);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    const RecordedDialog& dialog = Desk().DialogsShown[0];
    EXPECT_EQ(dialog.ResourceName, "ExifThumbDlg");
    // Every control the dialog code touches exists in the dialog resource.
    EXPECT_TRUE(dialog.UnknownControls.empty());
    const std::string text = dialog.Texts.at(ExifReportEdit);
    EXPECT_EQ(text.rfind("File name\t\t: Canon_40D.jpg\r\nFile size\t\t: 7958 bytes\r\n", 0), 0u);
    EXPECT_NE(text.find("Camera model\t: Canon EOS 40D\r\n"), std::string::npos);
    // The resolution comes from the Exif dimensions, not from the 68 × 46 thumbnail.
    EXPECT_NE(text.find("Resolution\t: 100 x 68\r\n"), std::string::npos);
    EXPECT_NE(text.find("Jpeg process\t: Baseline\r\n"), std::string::npos);
    // The clipboard holds the text of the edit control, carriage returns included.
    EXPECT_EQ(Desk().ClipboardText, text);
    ASSERT_EQ(dialog.Bitmaps.count(ExifThumbnailArea), 1u);
    EXPECT_EQ(dialog.Bitmaps.at(ExifThumbnailArea).Width, 68);
    EXPECT_EQ(dialog.Bitmaps.at(ExifThumbnailArea).Height, 46);
    // 68 × 3 × 46 bytes: 24-bit pixels with no row padding.
    EXPECT_EQ(dialog.Bitmaps.at(ExifThumbnailArea).Pixels.size(), 68u * 3 * 46);
    EXPECT_TRUE(dialog.Bitmaps.at(ExifThumbnailArea).TopLeft); // drawn at the area's corner, its own size

    // Without a thumbnail the area says so.
    KeptExifThumbnail.clear();
    Desk().DialogScripts.push_back({{DialogStep::Press, IDOK, "", 0}});
    ShowExifReport(nullptr, ExifSamples + "/Canon_40D.jpg");
    ASSERT_EQ(Desk().DialogsShown.size(), 2u);
    // The area gets this text in place of a bitmap.
    EXPECT_EQ(Desk().DialogsShown[1].Texts.at(ExifThumbnailArea), "No Thumbnail Found!");
    EXPECT_EQ(Desk().DialogsShown[1].Bitmaps.count(ExifThumbnailArea), 0u);
}

} // namespace
