// File kinds from names, the whole-file read and the pipeline's own failures: files that
// are not regular, and small hostile files that claim huge pictures.
#include "core/load_pipeline.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "core/current_image.h"
#include "core/text.h"
#include "tests/formats/gif_fixtures.h"
#include "tests/support/bmp_fixture.h"
#include "tests/support/headless_fixture.h"

namespace {

class LoadPipelineTest : public HeadlessTest {};

using Bytes = std::vector<std::uint8_t>;

void PutBe32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AddPngChunk(Bytes& file, const char* type, const Bytes& data)
{
    PutBe32(file, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    PutBe32(file, static_cast<std::uint32_t>(crc32(0, file.data() + start, static_cast<uInt>(file.size() - start))));
}

// A 65535 x 65535 1-bit grey PNG whose data really fills it (every row filter 0 and all
// pixels 0) in about 510 KB: the zlib stream is made of one fully flushed block of 1 MiB
// of zeros repeated, since each such block compresses to the same bytes.
Bytes HugeOneBitPng()
{
    constexpr std::uint32_t Side = 65535;
    constexpr std::uint64_t RawBytes = std::uint64_t{Side} * (1 + (Side + 7) / 8);
    constexpr std::size_t Block = 1 << 20;
    const Bytes zeros(Block, 0);
    z_stream stream{};
    deflateInit(&stream, 9);
    auto deflateBlock = [&](std::size_t size) {
        Bytes out(deflateBound(&stream, static_cast<uLong>(size)) + 64);
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FULL_FLUSH);
        out.resize(out.size() - stream.avail_out);
        return out;
    };
    Bytes packed = deflateBlock(Block); // with the zlib header
    const Bytes repeated = deflateBlock(Block);
    const std::uint64_t blocks = RawBytes / Block;
    for (std::uint64_t k = 1; k < blocks; ++k)
        packed.insert(packed.end(), repeated.begin(), repeated.end());
    const Bytes rest = deflateBlock(static_cast<std::size_t>(RawBytes % Block));
    packed.insert(packed.end(), rest.begin(), rest.end());
    deflateEnd(&stream);
    packed.insert(packed.end(), {0x03, 0x00}); // a last, empty block
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    PutBe32(packed, static_cast<std::uint32_t>(((RawBytes % 65521) << 16) | 1));

    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(header, Side);
    PutBe32(header, Side);
    header.insert(header.end(), {1, 0, 0, 0, 0}); // 1-bit grey
    AddPngChunk(file, "IHDR", header);
    AddPngChunk(file, "IDAT", packed);
    AddPngChunk(file, "IEND", {});
    return file;
}

// A 65535 x 65535 8-bit PCX: its header, a few bytes of data and its palette.
Bytes HugePcx()
{
    Bytes file(128, 0);
    file[0] = 10; // ZSoft
    file[1] = 5;  // version
    file[2] = 1;  // RLE
    file[3] = 8;  // bits per pixel
    file[8] = file[10] = 0xFE; // right and bottom edges 65534
    file[9] = file[11] = 0xFF;
    file[65] = 1;              // one plane
    file[66] = file[67] = 0xFF; // 65535 bytes a line
    file.insert(file.end(), 16, 0);
    file.push_back(0x0C);
    for (int k = 0; k < 256; ++k)
        file.insert(file.end(), 3, static_cast<std::uint8_t>(k));
    return file;
}

// Opens a FIFO for writing once the test has waited long on its reader: a load that waits
// on the FIFO then ends (and fails the test) instead of hanging it.
class FifoRescue {
public:
    explicit FifoRescue(const std::string& path)
        : thread_([this, path] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (ended_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; }))
                  return;
              rescued_ = true;
              while (!done_) {
                  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0)
                      ::close(fd);
                  ended_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
              }
          })
    {
    }
    // True when the load had to be freed.
    bool Finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
        return rescued_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool rescued_ = false;
    std::thread thread_;
};

TEST_F(LoadPipelineTest, FileKindComesFromTheFirstPatternFoundAnywhereInThePath)
{
    struct Case {
        const char* Name;
        int Kind; // -1: not supported
    };
    const Case cases[] = {
        {"/photos/Holiday.JPEG", 4}, {"x.tiff", 6},        {"notes.txt", -1},
        {"My.GIFs/a.bmp", 2},        {"/pics.gif/photo.bmp", 2}, {"a.RLE", 0},
        {"a.pcx", 3},                {"a.tga", 5},         {"a.png", 10},
        {"a.ico", 8},                {"a.cur", 7},         {"a.ani", 9},
        {"a.tns", 11},               {"a.lst", 12},        {"a.AIS", 12},
    };
    for (const Case& c : cases) {
        std::uint32_t kind = 99;
        const int result = FileKindFromName(c.Name, kind);
        if (c.Kind < 0) {
            EXPECT_EQ(result, -1) << c.Name;
        } else {
            EXPECT_EQ(result, 0) << c.Name;
            EXPECT_EQ(kind, static_cast<std::uint32_t>(c.Kind)) << c.Name;
        }
    }
}

TEST_F(LoadPipelineTest, FindTextNoCaseFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(FindTextNoCase("abc.GiF", ".gif"), 3u);
    EXPECT_FALSE(FindTextNoCase("abc", "abcd"));
    EXPECT_FALSE(FindTextNoCase("a[b", "a{b")); // '[' and '{' are not letters
}

TEST_F(LoadPipelineTest, ReadWholeFileKeepsZeroSpareBytesAfterTheEnd)
{
    const std::string path = WriteTempFile("five.bin", {1, 2, 3, 4, 5});
    ASSERT_EQ(ReadWholeFile(nullptr, path, "QOB"), 0);
    EXPECT_EQ(FileBuffer.FileEnd, 5u);
    EXPECT_EQ(FileBuffer.ReadPos, 0u);
    EXPECT_EQ(FileBuffer.Data()[4], 5);
    for (std::size_t k = 5; k < 5 + FileBufferSpare; ++k)
        ASSERT_EQ(FileBuffer.Data()[k], 0);
}

TEST_F(LoadPipelineTest, WhatIsNoRegularFileIsRefusedWithoutWaitingOnIt)
{
    // FIFOs named as every kind, whether the pipeline or the reader opens the file, a
    // folder, and a link to a device.
    const char* const names[] = {"f.bmp", "f.gif", "f.pcx", "f.jpg", "f.tga", "f.tif", "f.png", "f.tns"};
    std::vector<std::string> paths;
    for (const char* name : names) {
        paths.push_back(TempPath(name));
        ASSERT_EQ(::mkfifo(paths.back().c_str(), 0644), 0) << name;
    }
    paths.push_back(TempPath("folder.png"));
    ASSERT_EQ(::mkdir(paths.back().c_str(), 0755), 0);
    paths.push_back(TempPath("null.tif"));
    ASSERT_EQ(::symlink("/dev/null", paths.back().c_str()), 0);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Desk().Messages.clear();
        FifoRescue rescue(path);
        const int result = LoadPicture(path);
        EXPECT_FALSE(rescue.Finish()) << "the load waited on the file";
        EXPECT_EQ(result, -1);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, "\nCan't open file: <" + path + ">");
        EXPECT_EQ(Desk().Messages[0].Caption, "View");
    }
}

TEST_F(LoadPipelineTest, PictureTooLargeToHoldIsRefusedBeforeItsPixelMemoryIsAsked)
{
    // The limit of a machine of 24 GiB, whatever this one has. A picture held below 24 bits
    // needs its own block and the 24-bit block at once while it is promoted.
    const std::uint64_t limit = PixelMemoryLimit;
    PixelMemoryLimit = std::uint64_t{12} << 30;
    struct Case {
        const char* Name;
        Bytes File;
        const char* Asked; // bytes named by the message: both blocks
    };
    const Case cases[] = {
        {"huge.png", HugeOneBitPng(), "17231812900"}, // 65635 x 65635 x (1 + 3)
        {"huge.pcx", HugePcx(), "17231812900"},
        // A screen whose 24-bit block alone (12849924864 bytes) would just pass.
        {"screen.gif", gif_fixture::Builder(65308, 65386, {{255, 0, 0}, {0, 255, 0}}).Image(0, 0, 1, 1, {1}).End(),
         "17133233152"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Desk().Messages.clear();
        EXPECT_EQ(LoadPicture(WriteTempFile(c.Name, c.File)), -1);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{std::string("Can't allocate memory for ") + c.Asked + " pixels"});
        EXPECT_EQ(CurrentImage.DibBits, nullptr);
    }
    PixelMemoryLimit = limit;
}

TEST_F(LoadPipelineTest, StillGifImageFarDownTheScreenGrowsItOnlyToItsOwnSize)
{
    // A 1 KB file: an image 57730 x 90 at top 44800 of a 100 x 100 screen, whose data gives
    // its first 300 pixels. The still picture draws it at the top left.
    const Bytes file = gif_fixture::Builder(100, 100, {{255, 0, 0}, {0, 255, 0}})
                           .Image(0, 44800, 57730, 90, std::vector<std::uint8_t>(300, 1))
                           .End();
    ASSERT_LT(file.size(), 1024u);
    ASSERT_EQ(LoadPicture(WriteTempFile("far.gif", file)), 0);
    EXPECT_EQ(CurrentImage.Width, 57730);
    EXPECT_EQ(CurrentImage.Height, 100);
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
    EXPECT_EQ(CurrentImage.DibBitsSize, std::uint64_t{57830} * 200 * 3);
    const std::uint8_t* top = DibRow(99);
    EXPECT_EQ(std::vector<std::uint8_t>(top, top + 3), (std::vector<std::uint8_t>{0, 255, 0})); // blue, green, red
}

TEST_F(LoadPipelineTest, DecoderFailingAtOnceLeavesABlackPictureWithoutConvertingItsRows)
{
    // A large screen whose image has a bad LZW code size (249): nothing is ever stored, so
    // no row is converted from index 0 (red) and the cleared 24-bit block stays black.
    gif_fixture::Builder builder(3000, 2000, {{255, 0, 0}, {0, 255, 0}});
    builder.Data.push_back(',');
    for (unsigned value : {0u, 0u, 3000u, 2000u})
        gif_fixture::Le16(builder.Data, value);
    builder.Data.insert(builder.Data.end(), {0, 249, 2, 0x11, 0x22, 0});
    const std::string path = WriteTempFile("badcode.gif", builder.End());
    EXPECT_EQ(LoadPicture(path), -1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Bad code size: 249 in GIF file: " + path});
    ASSERT_EQ(CurrentImage.BitsPerPixel, 24);
    EXPECT_EQ(CurrentImage.Width, 3000);
    EXPECT_EQ(CurrentImage.Height, 2000);
    const std::vector<std::uint8_t> shown = CurrentImageRgb();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0), static_cast<long>(shown.size()));
}

TEST_F(LoadPipelineTest, MissingFileIsReportedWithTheViewCaption)
{
    EXPECT_EQ(LoadPicture(TempPath("absent.bmp")), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "\nCan't open file: <" + TempPath("absent.bmp") + ">");
    EXPECT_EQ(Desk().Messages[0].Caption, "View");
}

TEST_F(LoadPipelineTest, BytesInMemoryLoadAsTheFileTheyCameFrom)
{
    const std::vector<std::uint8_t> bytes = MakeBmpFile(5, 3, [](int x, int y) { return 0x102030u * (x + 4 * y); });
    const std::string path = WriteTempFile("pixels.bmp", bytes);
    ASSERT_EQ(LoadPicture(path), 0);
    const std::vector<std::uint8_t> fromFile = CurrentImageRgb();
    EXPECT_EQ(CurrentImage.Title, "QOB (pixels.bmp 5x3x24 RGB)");

    // The name is only a name: nothing is read from it.
    std::string named = TempPath("never-written.bmp");
    CurrentImage.FileKind = 0;
    ASSERT_EQ(LoadImageBytes(nullptr, named, bytes), 0);
    EXPECT_EQ(CurrentImageRgb(), fromFile);
    EXPECT_EQ(CurrentImage.Title, "QOB (never-written.bmp 5x3x24 RGB)");
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(LoadPipelineTest, RowStoredAgainAfterItsPromotionIsPromotedAfresh)
{
    // A reader stores rows from the top while a helper promotes them behind it; a row it
    // stores again once promoted must show its new colours, so none of the helper's rows
    // are taken then.
    constexpr std::uint32_t Width = 1100, Height = 1000;
    for (const bool again : {false, true}) {
        CurrentImage.Width = Width;
        CurrentImage.Height = Height;
        CurrentImage.BitsPerPixel = 8;
        CurrentImage.DisplayColours = 0;
        for (unsigned k = 0; k < 256; ++k)
            CurrentImage.Palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k / 2),
                                       static_cast<std::uint8_t>(255 - k)};
        ASSERT_EQ(AllocateDib(MainWindow, "QOB"), 0);
        ResetLoadProgress();
        StartPromotionBehindReader();
        std::vector<std::uint8_t> row(RowBufferSize());
        auto store = [&](std::uint32_t rowNumber, std::uint8_t index) {
            std::fill(row.begin(), row.end(), index);
            StoreImageRow(MainWindow, row.data(), Width, rowNumber, "a.gif", "QOB");
        };
        for (std::uint32_t y = 0; y < Height; ++y) {
            store(y, static_cast<std::uint8_t>(y));
            if (again && y == 600)
                store(5, 200); // row 5 again, long after its turn
        }
        FinishPromotionBehindReader();
        ASSERT_EQ(PromoteTo24Bits(MainWindow, "QOB"), 0);
        DropPromotionBehindReader();
        EXPECT_EQ(RowsPromotedBehindReader, again ? 0u : Height);
        for (const std::uint32_t y : {0u, 5u, 6u, 599u, 999u}) {
            const std::uint8_t index = again && y == 5 ? 200 : static_cast<std::uint8_t>(y);
            const std::uint8_t* pixel = DibRow(Height - 1 - y) + 3 * (Width - 1);
            EXPECT_EQ(pixel[0], 255 - index) << y;
            EXPECT_EQ(pixel[1], index / 2) << y;
            EXPECT_EQ(pixel[2], index) << y;
        }
    }
}

TEST_F(LoadPipelineTest, KindWithoutAReaderIsRefused)
{
    CurrentImage.FileKind = 1; // never produced by a name
    std::string path = "whatever";
    EXPECT_EQ(LoadImageFile(nullptr, path), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Error: File type not Supported: <whatever>");
    EXPECT_EQ(Desk().Messages[0].Caption, "Quobrix");
}

TEST_F(LoadPipelineTest, PathCutsWorkOnTheNamePart)
{
    std::string path = "/a.b/c.d.bmp";
    CutExtension(path);
    EXPECT_EQ(path, "/a.b/c.d");
    path = "/a.b/c";
    CutExtension(path);
    EXPECT_EQ(path, "/a.b/c");
    EXPECT_EQ(FileNamePart("/x/y.bmp"), "y.bmp");
    EXPECT_EQ(DirectoryPart("/x/y.bmp"), "/x/");
    EXPECT_EQ(DirectoryPart("y.bmp"), "");
}

} // namespace
