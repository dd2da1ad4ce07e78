// The file-manager link driven by zbar.dat records written here, with timer 5 fired by hand.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/current_image.h"
#include "core/messages.h"
#include "core/settings_record.h"
#include "platform/window_events.h"
#include "shell/shell_state.h"
#include "shell/zaap_view.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/ordinary_user.h"
#include "zaap/zaap_link.h"
#include "zaap/zbar_record.h"

namespace {

// CountAttempt calls this after each counted pause, so a test can change zbar.dat between the read
// attempts of one poll.
std::function<void()> BetweenAttempts;
int Attempts = 0;

// Stands in for the link's retry pause: it counts each pause instead of sleeping, so a poll that
// fails all its attempts costs no time.
void CountAttempt(int)
{
    ++Attempts;
    if (BetweenAttempts)
        BetweenAttempts();
}

// Points the file-manager folder and the program folder at the test's temporary folder, so
// zbar.dat and QOB.DAT are read and written there.
class ZaapTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        Settings.ZTreePath = temp_.string() + "/";
        Settings.ProgramDir = temp_.string() + "/";
        // Must be set after HeadlessTest::SetUp, and each test starts with no hook and a zero
        // count.
        ZaapRetryPause = CountAttempt;
        BetweenAttempts = nullptr;
        Attempts = 0;
    }
    void TearDown() override
    {
        BetweenAttempts = nullptr;
        HeadlessTest::TearDown();
    }

    void WriteZbar(const std::vector<std::uint8_t>& bytes) { WriteTempFile("zbar.dat", bytes); }
    // Writes a record for window 77 with a new sequence number each time, so every call is a fresh
    // record. Kind 'D' marks a directory and status 'Q' a quitting manager, as the tests below use
    // them.
    void Select(const std::string& path, char kind = 'F', char status = 'R')
    {
        WriteZbar(MakeZbarRecord(++sequence_, 77, status, kind, path));
    }
    // Returns the written file's path. Rows are padded to four bytes: a width of 6 gives 18 bytes
    // padded to 20, so a 6x6 picture is 54 + 120 = 174 bytes. Every pixel byte is 0x40.
    std::string Picture(const std::string& name, int width = 8, int height = 4)
    {
        // A 24-bit BMP of width x height.
        const int row = (width * 3 + 3) / 4 * 4;
        const int size = 54 + row * height;
        std::vector<std::uint8_t> b(static_cast<std::size_t>(size), 0x40);
        // Stores `v` little-endian in `n` bytes starting at offset `at`.
        auto put = [&](int at, std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                b[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        b[0] = 'B';
        b[1] = 'M';
        put(2, static_cast<std::uint32_t>(size), 4);
        put(6, 0, 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, static_cast<std::uint32_t>(width), 4);
        put(22, static_cast<std::uint32_t>(height), 4);
        put(26, 1, 2);
        put(28, 24, 2);
        put(30, 0, 4);
        put(34, static_cast<std::uint32_t>(row * height), 4);
        put(38, 2835, 4);
        put(42, 2835, 4);
        put(46, 0, 4);
        put(50, 0, 4);
        return WriteTempFile(name, b);
    }
    // Command 52 starts the link while it is off; the link must be active and timer 5 running
    // before any Tick.
    void Start()
    {
        MainWindowCommand(MainWindow, 52);
        ASSERT_TRUE(ZaapActive);
        ASSERT_TRUE(Desk().TimerRunning(5));
    }
    // Fires the link's timer by hand, so each Tick is one poll.
    void Tick() { Desk().FireTimer(5); }

    std::uint16_t sequence_ = 0;
};

TEST(ZbarRecordTest, ChecksumRotatesBeforeAdding)
{
    const std::uint8_t bytes[] = {0x01, 0x02, 0xFF};
    // ((0 rol 1) + 1) = 1; (1 rol 1) + 2 = 4; (4 rol 1) + 255 = 263.
    EXPECT_EQ(ZbarChecksum(bytes, 3), 263);
    // Twenty bytes of 0xFF carry the sum past 16 bits, so the wrap of the top bit in the rotation
    // and the overflow of the addition are both checked against this loop.
    std::vector<std::uint8_t> high(20, 0xFF);
    std::uint16_t s = 0;
    for (std::uint8_t b : high)
        s = static_cast<std::uint16_t>(static_cast<std::uint16_t>((s << 1) | (s >> 15)) + b);
    EXPECT_EQ(ZbarChecksum(high.data(), high.size()), s);
}

TEST(ZbarRecordTest, ChecksOfWholeAndDamagedRecords)
{
    std::vector<std::uint8_t> good = MakeZbarRecord(5, 0x01020304, 'R', 'F', "/a.bmp");
    EXPECT_EQ(CheckZbarRecord(good.data(), good.size()), ZbarCheck::Valid);
    const ZbarRecord record = ParseZbarRecord(good.data(), good.size());
    EXPECT_EQ(record.Window, 0x01020304u);
    EXPECT_EQ(record.Path, "/a.bmp");
    EXPECT_TRUE(record.PathTaken);

    // A changed last byte must come out as a sequence error and a changed byte 12, inside the
    // path, as a checksum error, so the checks tell these two cases apart.
    std::vector<std::uint8_t> torn = good;
    torn.back() ^= 1;
    EXPECT_EQ(CheckZbarRecord(torn.data(), torn.size()), ZbarCheck::SequenceError);
    std::vector<std::uint8_t> bad = good;
    bad[12] ^= 0x10;
    EXPECT_EQ(CheckZbarRecord(bad.data(), bad.size()), ZbarCheck::ChecksumError);

    // The smallest record: an empty path is 18 bytes; one byte less is never whole.
    std::vector<std::uint8_t> smallest = MakeZbarRecord(1, 0, 'R', 'D', "");
    ASSERT_EQ(smallest.size(), 18u);
    EXPECT_EQ(CheckZbarRecord(smallest.data(), 18), ZbarCheck::Valid);
    EXPECT_EQ(CheckZbarRecord(smallest.data(), 17), ZbarCheck::Short);
}

TEST(ZbarRecordTest, PathNeedsItsZeroAndFewerThan480Bytes)
{
    struct Case {
        std::size_t length;
        bool taken;
    } cases[] = {{0, true}, {479, true}, {480, false}, {520, false}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = MakeZbarRecord(3, 0, 'R', 'F', std::string(c.length, 'p'));
        // Passes at most ZbarMaxBytes, as a read into the link's buffer would; the 520-byte path
        // is cut off before its zero.
        const std::size_t count = std::min(bytes.size(), ZbarMaxBytes);
        EXPECT_EQ(ParseZbarRecord(bytes.data(), count).PathTaken, c.taken) << c.length;
    }
    // A record whose path has no zero before the checksum.
    std::vector<std::uint8_t> unended = MakeZbarRecord(3, 0, 'R', 'F', "abc");
    // Byte 14 is the zero after "abc", so the path starts at byte 11; without that zero, the path
    // runs straight into the bytes that follow.
    unended.erase(unended.begin() + 14); // the zero byte
    EXPECT_FALSE(ParseZbarRecord(unended.data(), unended.size()).PathTaken);
}

TEST(ZbarRecordTest, QobDatParsingAndClamping)
{
    struct Case {
        std::string text;
        bool parsed;
        ZBarRectangle clamped;
    } cases[] = {
        {"10 20 300 400", true, {10, 20, 300, 400}},
        {"10\t20\n300 400\n", true, {10, 20, 300, 400}},
        {"-50 -5 3 0", true, {0, 0, 10, 10}},
        {"5000 9000 50 50", true, {1023, 767, 50, 50}},
        {"1 2 3", false, {360, 360, 200, 200}},
        {"", false, {360, 360, 200, 200}},
        {"x y 30z 40", true, {0, 0, 30, 40}},
        {std::string(98, ' ') + "1 2 3 4", false, {360, 360, 200, 200}},
        {"99999999999999 1 99999999999 1", true, {1023, 1, 100000000, 10}},
    };
    // Traces of the expected values: in "-50 -5 3 0" the negatives become 0 and sizes below 10
    // become 10. "5000 9000" on a 1024x768 screen becomes 1023, 767. A failed parse leaves the
    // default 360 360 200 200. "x y 30z 40" reads as 0 0 30 40. In the 98-space case only "1"
    // falls within the first 100 characters. An oversized width ends at 100000000.
    for (const Case& c : cases) {
        ZBarRectangle rect;
        EXPECT_EQ(ParseQobDat(c.text, rect), c.parsed) << c.text;
        ClampZBarRectangle(rect, 1024, 768);
        EXPECT_EQ(rect.Left, c.clamped.Left) << c.text;
        EXPECT_EQ(rect.Top, c.clamped.Top) << c.text;
        EXPECT_EQ(rect.Width, c.clamped.Width) << c.text;
        EXPECT_EQ(rect.Height, c.clamped.Height) << c.text;
    }
    // Formatting writes negative values as they are; only ClampZBarRectangle changes them.
    EXPECT_EQ(FormatQobDat({1, -2, 30, 40}), "1 -2 30 40");
}

TEST(ZaapFitTest, FitsIntoTheRectangle)
{
    // 400x200 into 200x200 is halved to 200x100 and centred vertically at (200 - 100) / 2 = 50.
    const ZaapFit wide = FitIntoZBar(400, 200, 200, 200);
    EXPECT_EQ(wide.Width, 200);
    EXPECT_EQ(wide.Height, 100);
    EXPECT_EQ(wide.Left, 0);
    EXPECT_EQ(wide.Top, 50);
    // 100x300 into 200x150: the height limits the scale to a half, giving 50x150 at left (200 -
    // 50) / 2 = 75.
    const ZaapFit tall = FitIntoZBar(100, 300, 200, 150);
    EXPECT_EQ(tall.Width, 50);
    EXPECT_EQ(tall.Height, 150);
    EXPECT_EQ(tall.Left, 75);
    EXPECT_EQ(tall.Top, 0);
}

TEST_F(ZaapTest, MissingControlFileWarnsAndOpensThePathDialog)
{
    // No zbar.dat has been written, so the start fails at opening it.
    MainWindowCommand(MainWindow, 52);
    EXPECT_FALSE(ZaapActive);
    EXPECT_EQ(ZaapState.Status, 'Z');
    ASSERT_FALSE(Desk().Messages.empty());
    EXPECT_EQ(Desk().Messages[0].Text, "Can't open ZTreeWin Control File " + temp_.string() + "/zbar.dat");
    EXPECT_EQ(Desk().Messages[0].Caption, "ZTreeWin View");
    ASSERT_FALSE(Desk().DialogsShown.empty());
    EXPECT_EQ(Desk().DialogsShown[0].ResourceName, "ZTREEPATHDLG");
}

TEST_F(ZaapTest, TornRecordIsRetriedThenAccepted)
{
    const std::string pic = Picture("a.bmp");
    Select(pic);
    Start();
    // Sequence 9 with a changed last byte fails every check. After the third failed attempt the
    // hook writes the whole record, so the fourth read succeeds with exactly three pauses.
    std::vector<std::uint8_t> torn = MakeZbarRecord(9, 77, 'R', 'F', pic);
    torn.back() = 0x55;
    WriteZbar(torn);
    BetweenAttempts = [&] {
        if (Attempts == 3)
            WriteZbar(MakeZbarRecord(9, 77, 'R', 'F', pic));
    };
    Tick();
    EXPECT_EQ(Attempts, 3);
    EXPECT_EQ(ZaapState.Status, 'F');
    EXPECT_EQ(CurrentPath, pic);
    EXPECT_EQ(CurrentImage.Width, 8);
    EXPECT_TRUE(MessageRoute.TitleHolders & TitleForFileManagerLink);
}

TEST_F(ZaapTest, UnreadableRecordsGiveUpWithTheMostFrequentReason)
{
    std::vector<std::uint8_t> checksum = MakeZbarRecord(4, 0, 'R', 'F', "/x.bmp");
    checksum[12] ^= 1;
    std::vector<std::uint8_t> sequence = MakeZbarRecord(4, 0, 'R', 'F', "/x.bmp");
    sequence[0] ^= 1;
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string title;
    } cases[] = {
        {std::vector<std::uint8_t>(17, 0), "ZBar.dat checksum error: Not enough bytes read"},
        {checksum, "ZBar.dat checksum error: Calculated Checksum Error"},
        {sequence, "ZBar.dat checksum error: Sequence Number Error"},
        {MakeZbarRecord(4, 0, 'R', 'F', std::string(480, 'p')), "ZBar.dat checksum error: Path too long"},
    };
    Select("/none.bmp", 'D');
    Start();
    // Each record fails for the same reason on every attempt, so that reason is the most frequent
    // and ends the title.
    for (const Case& c : cases) {
        WriteZbar(c.bytes);
        Attempts = 0;
        Tick();
        EXPECT_EQ(ZaapState.Status, 'Z');
        EXPECT_EQ(Desk().Title, c.title);
    }
    EXPECT_EQ(Attempts, 0) << "a long path is a whole record, read once";
    // A good record afterwards is taken at the next poll.
    Select("", 'D');
    // The next read clears the error status left by the last case.
    Tick();
    EXPECT_EQ(ZaapState.Status, 'D');
}

TEST_F(ZaapTest, DirectoryMissingAndUnsupportedFiles)
{
    // A directory record loads no picture; only the title changes.
    Select("/somewhere", 'D');
    Start();
    Tick();
    EXPECT_EQ(Desk().Title, "ZTreeWin is pointing to a directory");
    const std::size_t titles = Desk().Titles.size();
    Tick(); // nothing changed: nothing happens
    EXPECT_EQ(Desk().Titles.size(), titles);

    // A file record whose picture does not exist sets status 'N' and a title that names only the
    // file's name.
    Select(temp_.string() + "/gone.bmp");
    Tick();
    EXPECT_EQ(ZaapState.Status, 'N');
    EXPECT_EQ(Desk().Title, "File <gone.bmp> not found");

    // An unknown extension and a .lst list give different titles.
    Select(WriteTempFile("notes.xyz", {1, 2, 3}));
    Tick();
    EXPECT_EQ(Desk().Title, "File type of <notes.xyz> not supported by QOB");
    Select(WriteTempFile("list.lst", {'a', '\n'}));
    Tick();
    EXPECT_EQ(Desk().Title, "File type of <list.lst> not supported by QOB in ZAAP mode");
}

TEST_F(ZaapTest, SameFileIsLoadedOnceUntilAnotherIsShown)
{
    const std::string a = Picture("a.bmp", 8, 4), b = Picture("b.bmp", 6, 6);
    Select(a);
    Start();
    Tick();
    EXPECT_EQ(CurrentImage.Width, 8);
    CurrentImage.Width = 99; // a reload would put it back
    Select(a);
    // The same path as the one last shown: the poll does not load it again.
    Tick();
    EXPECT_EQ(CurrentImage.Width, 99);
    Select(b);
    Tick();
    EXPECT_EQ(CurrentImage.Width, 6);
    Select(a);
    Tick();
    EXPECT_EQ(CurrentImage.Width, 8);
}

TEST_F(ZaapTest, FittedIntoTheZBarRectangleFromQobDat)
{
    // QOB.DAT holds "100 50 200 200", a 200x200 rectangle whose corner is at (100, 50).
    WriteTempFile("QOB.DAT", {'1', '0', '0', ' ', '5', '0', ' ', '2', '0', '0', ' ', '2', '0', '0'});
    const std::string pic = Picture("wide.bmp", 400, 200);
    Select(pic);
    Start();
    Tick();
    EXPECT_EQ(DisplayWidth, 200);
    EXPECT_EQ(DisplayHeight, 100);
    // The client area lands on the rectangle: the window's corner sits one frame to the left and a
    // caption, a frame and a menu above it.
    const ScreenMetrics m = Desk().Metrics();
    const PixelRect place = Desk().WindowPlace(MainWindow);
    EXPECT_EQ(place.Left, 100 - m.FrameWidth);
    EXPECT_EQ(place.Top, 50 - m.CaptionHeight - m.FrameHeight - m.MenuHeight);
    EXPECT_EQ(place.Width, 200 + 2 * m.FrameWidth);
    // The link stops: QOB.DAT keeps the rectangle, the window is back to the viewer.
    ZaapState.Rect.Left = 120;
    MainWindowCommand(MainWindow, 52);
    EXPECT_FALSE(ZaapActive);
    EXPECT_FALSE(Desk().TimerRunning(5));
    EXPECT_FALSE(MessageRoute.TitleHolders & TitleForFileManagerLink);
    const std::vector<std::uint8_t> saved = ReadFileBytes(TempPath("QOB.DAT"));
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "120 50 200 200");
}

TEST_F(ZaapTest, DamagedQobDatIsClampedOrIgnored)
{
    struct Case {
        std::string text;
        ZBarRectangle rect;
    } cases[] = {
        {"-50 20 3 40", {0, 20, 10, 40}},
        {"7 8", {360, 360, 200, 200}},
        {std::string("\x01\xff garbage"), {360, 360, 200, 200}},
    };
    Select("/d", 'D');
    for (const Case& c : cases) {
        WriteTempFile("QOB.DAT", std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
        // Reset so that each case's Start reads its own QOB.DAT. "-50 20 3 40" becomes 0 20 10 40,
        // and an unparsable text keeps the default.
        ZaapState.Rect = ZBarRectangle{};
        Start();
        EXPECT_EQ(FormatQobDat(ZaapState.Rect), FormatQobDat(c.rect)) << c.text;
        MainWindowCommand(MainWindow, 52); // stop: QOB.DAT now holds the rectangle used
        const std::vector<std::uint8_t> saved = ReadFileBytes(TempPath("QOB.DAT"));
        EXPECT_EQ(std::string(saved.begin(), saved.end()), FormatQobDat(c.rect));
    }
}

TEST_F(ZaapTest, ManagerQuitAnsweredNoKeepsTheViewerWithTheLinkOff)
{
    Select("/d", 'D');
    Start();
    // A record with status 'Q'; the queued box answer goes to the quit question.
    Select("", 'D', 'Q');
    Desk().BoxAnswers.push_back(IDNO);
    Tick();
    ASSERT_FALSE(Desk().Messages.empty());
    EXPECT_EQ(Desk().Messages.back().Text, "ZTreeWin has quit! Do you wish to exit QOB?");
    EXPECT_EQ(Desk().Messages.back().Caption, "ZAAP");
    EXPECT_FALSE(ZaapActive);
    EXPECT_FALSE(ZaapState.Open);
    EXPECT_FALSE(Desk().TimerRunning(5));
    EXPECT_FALSE(Desk().Closed);
    EXPECT_EQ(ViewMode, 'I');
    // The link wrote QOB.DAT while stopping on the quit record.
    EXPECT_FALSE(ReadFileBytes(TempPath("QOB.DAT")).empty());
}

TEST_F(ZaapTest, ManagerQuitAnsweredYesClosesTheViewer)
{
    Select("/d", 'D');
    Start();
    Select("", 'D', 'Q');
    Desk().BoxAnswers.push_back(IDYES);
    Tick();
    EXPECT_TRUE(Desk().Closed);
}

TEST_F(ZaapTest, FocusDecidesAboveOrBelow)
{
    const std::string pic = Picture("a.bmp");
    Select(pic);
    // The desktop reports window 77 as focused, the same id every Select record carries.
    Desk().FocusKnown = true;
    Desk().FocusedId = 77;
    Start();
    // A poll reads the focus before the record, and Start cleared the manager's id, so the first
    // Tick cannot yet match 77.
    Tick();
    Tick(); // the window id is known now: the manager has the focus
    ASSERT_FALSE(Desk().StayOnTopCalls.empty());
    EXPECT_TRUE(Desk().StayOnTopCalls.back());
    // The focus moves to another window, and the viewer no longer stays on top.
    Desk().FocusedId = 5;
    Tick();
    EXPECT_FALSE(Desk().StayOnTopCalls.back());
    const std::size_t calls = Desk().StayOnTopCalls.size();
    Tick(); // no change: nothing to do
    EXPECT_EQ(Desk().StayOnTopCalls.size(), calls);
}

TEST_F(ZaapTest, PathDialogSetsPathAndColour)
{
    // Control 1100 takes the folder and 1107 the colour as six hex digits: "FF8001" is expected to
    // give 255, 128 and 1.
    Desk().DialogScripts.push_back({{DialogStep::SetText, 1100, "/tmp/zt/"},
                                    {DialogStep::SetText, 1107, "FF8001"},
                                    {DialogStep::Press, IDOK, "", 0}});
    MainWindowCommand(MainWindow, 152);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    EXPECT_TRUE(Desk().DialogsShown[0].UnknownControls.empty());
    EXPECT_EQ(Settings.ZTreePath, "/tmp/zt/");
    EXPECT_EQ(Settings.ZTreeBGColour[0], 255);
    EXPECT_EQ(Settings.ZTreeBGColour[1], 128);
    EXPECT_EQ(Settings.ZTreeBGColour[2], 1);
    // An empty colour field, after which the expected red is 128.
    Desk().DialogScripts.push_back({{DialogStep::SetText, 1107, ""}, {DialogStep::Press, IDOK, "", 0}});
    MainWindowCommand(MainWindow, 152);
    EXPECT_EQ(Settings.ZTreeBGColour[0], 128);
}

TEST_F(ZaapTest, WriterToolDrivesTheViewerThroughRenamedRecords)
{
    const std::string a = Picture("a.bmp", 8, 4), b = Picture("b.bmp", 6, 6);
    // The writer tool writes zbar.dat in the temporary folder for the path appended after it.
    const std::string tool = std::string(QOB_ZBAR_BINARY) + " --dir " + temp_.string() + " ";
    ASSERT_EQ(std::system((tool + a).c_str()), 0);
    Start();
    Tick();
    EXPECT_EQ(CurrentPath, a);
    EXPECT_EQ(CurrentImage.Width, 8);
    // The new record is renamed over the old file the viewer holds open.
    ASSERT_EQ(std::system((tool + b).c_str()), 0);
    // The second record, read straight from the file the tool renamed into place.
    const std::vector<std::uint8_t> record = ReadFileBytes(TempPath("zbar.dat"));
    ASSERT_GE(record.size(), 18u);
    EXPECT_EQ(record[0], 2) << "the sequence number follows the last record's";
    EXPECT_EQ(CheckZbarRecord(record.data(), record.size()), ZbarCheck::Valid);
    Tick();
    EXPECT_EQ(CurrentPath, b);
    EXPECT_EQ(CurrentImage.Width, 6);
    // A folder path goes out as a directory record.
    ASSERT_EQ(std::system((tool + temp_.string()).c_str()), 0);
    Tick();
    EXPECT_EQ(ZaapState.Status, 'D');
    ASSERT_EQ(std::system((tool + "--quit").c_str()), 0);
    // Answering no to the quit question keeps the viewer open.
    Desk().BoxAnswers.push_back(IDNO);
    Tick();
    EXPECT_EQ(ZaapState.Status, 'Q');
    EXPECT_FALSE(ZaapActive);
    // A path the record cannot carry is refused, and the file keeps its last record.
    EXPECT_NE(std::system((tool + "/" + std::string(500, 'x') + " 2>/dev/null").c_str()), 0);
    // Reading 18 bytes is enough for the quit record, whose empty path makes it exactly 18 bytes.
    EXPECT_EQ(ParseZbarRecord(ReadFileBytes(TempPath("zbar.dat")).data(), 18).Status, 'Q');
}

TEST_F(ZaapTest, UnknownTimerShowsUnsupported)
{
    // Timer 42 is not the link's timer 5.
    MainWindowTimer(MainWindow, 42);
    ASSERT_FALSE(Desk().Messages.empty());
    EXPECT_EQ(Desk().Messages.back().Text, "Unspecified ZAAP Error");
    EXPECT_EQ(Desk().Messages.back().Caption, "Viewer");
    EXPECT_EQ(ZaapState.Status, 'U');
    EXPECT_TRUE(Desk().Titles.empty() || Desk().Title.find("not supported") == std::string::npos);

    // While the link runs the ZBar area says so, in the title too.
    const std::string pic = Picture("a.bmp");
    Select(pic);
    Start();
    Tick();
    // With the link running, the unknown timer's text goes to the title, with the current file's
    // name in it.
    MainWindowTimer(MainWindow, 42);
    EXPECT_EQ(Desk().Title, "File type of <a.bmp> not supported by QOB");
}

} // namespace

namespace {

// The whole file as text; empty when ReadFileBytes returns no bytes.
std::string FileText(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The window's place that puts its client area on `rect`.
PixelRect PlaceFor(const ScreenMetrics& m, const ZBarRectangle& rect)
{
    // Adds the frame, caption and menu around the rectangle. For example, a frame width of 4 puts
    // a rectangle with left 100 at window left 96, and a width of 200 makes the window 208 wide.
    return {rect.Left - m.FrameWidth, rect.Top - m.CaptionHeight - m.FrameHeight - m.MenuHeight,
            rect.Width + 2 * m.FrameWidth, rect.Height + 2 * m.FrameHeight + m.MenuHeight + m.CaptionHeight};
}

} // namespace

TEST_F(ZaapTest, RectangleFollowsTheWindowTheUserMovesOrSizes)
{
    WriteTempFile("QOB.DAT", {'1', '0', '0', ' ', '5', '0', ' ', '2', '0', '0', ' ', '2', '0', '0'});
    const std::string wide = Picture("wide.bmp", 400, 200), tall = Picture("tall.bmp", 100, 300);
    const ScreenMetrics m = Desk().Metrics();
    Select(wide);
    Start();
    Tick();
    // The program itself placed the window for a 400x200 picture, and its client area fills the
    // rectangle exactly.
    ASSERT_EQ(Desk().WindowPlace(MainWindow), PlaceFor(m, {100, 50, 200, 200}));
    // The program's own placing leaves the rectangle as it was.
    EXPECT_EQ(FormatQobDat(ZaapState.Rect), "100 50 200 200");

    // Dragged: the client area's new corner; then a border: its new size.
    Desk().UserMovesWindow(PlaceFor(m, {300, 240, 200, 200}));
    EXPECT_EQ(FormatQobDat(ZaapState.Rect), "300 240 200 200");
    Desk().UserMovesWindow(PlaceFor(m, {300, 240, 400, 150}));
    EXPECT_EQ(FormatQobDat(ZaapState.Rect), "300 240 400 150");

    // The next picture is fitted into the new rectangle, in the window's new place.
    Select(tall);
    Tick();
    // 100x300 into 400x150 is scaled to 50x150.
    EXPECT_EQ(DisplayWidth, 50);
    EXPECT_EQ(DisplayHeight, 150);
    EXPECT_EQ(Desk().WindowPlace(MainWindow), PlaceFor(m, {300, 240, 400, 150}));
    Desk().Paint();
    EXPECT_EQ(Desk().FrameSize, (ClientArea{400, 150}));
    ASSERT_FALSE(Desk().PaintCalls.empty());
    EXPECT_EQ(Desk().PaintCalls.back().Kind, PaintCall::Draw);
    // The picture is drawn centred in the 400-wide client area, at (400 - 50) / 2 = 175.
    EXPECT_EQ(Desk().PaintCalls.back().Destination, (PixelRect{175, 0, 50, 150}));

    // Stopping keeps the rectangle the user chose; once off, moves belong to the viewer.
    MainWindowCommand(MainWindow, 52);
    EXPECT_EQ(FileText(TempPath("QOB.DAT")), "300 240 400 150");
    // After stopping, moves no longer change the rectangle.
    Desk().UserMovesWindow({10, 10, 600, 500});
    EXPECT_EQ(FormatQobDat(ZaapState.Rect), "300 240 400 150");
}

TEST_F(ZaapTest, WindowPlacedBeforeTheFirstPictureOfACommandLineStartIsNotKept)
{
    const ScreenMetrics m = Desk().Metrics();
    Select(Picture("a.bmp"));
    // Until the first picture of a pending start is shown, the user's moves are not kept.
    ZaapState.StartPending = true;
    Start();
    Desk().UserMovesWindow(PlaceFor(m, {30, 40, 300, 300}));
    EXPECT_EQ(FormatQobDat(ZaapState.Rect), "360 360 200 200");
    Tick(); // the first picture: the start is no longer pending
    EXPECT_FALSE(ZaapState.StartPending);
    Desk().UserMovesWindow(PlaceFor(m, {30, 40, 300, 300}));
    EXPECT_EQ(FormatQobDat(ZaapState.Rect), "30 40 300 300");
}

TEST_F(ZaapTest, MinimisedWindowIsLeftAsItIs)
{
    const std::string a = Picture("a.bmp", 8, 4), b = Picture("b.bmp", 6, 6);
    Select(a);
    Start();
    Tick();
    ASSERT_TRUE(Desk().Visible);
    Desk().Minimised = true;
    const std::size_t places = Desk().Places.size();
    const ZBarRectangle rect = ZaapState.Rect;

    // A new file is loaded and a directory noted, but the window is neither placed nor
    // shown, the status text goes nowhere, and the desktop's moves of the minimised window
    // do not count.
    Select(b);
    Tick();
    EXPECT_EQ(CurrentImage.Width, 6);
    const std::size_t titles = Desk().Titles.size();
    Select("/d", 'D');
    Tick();
    EXPECT_EQ(ZaapState.Status, 'D');
    // The desktop moving the minimised window far off-screen is not taken as a choice of the
    // user's.
    Desk().UserMovesWindow({-32000, -32000, 160, 30});
    EXPECT_EQ(Desk().Places.size(), places);
    EXPECT_EQ(Desk().Titles.size(), titles);
    EXPECT_TRUE(Desk().Minimised);
    EXPECT_EQ(FormatQobDat(ZaapState.Rect), FormatQobDat(rect));

    // Restored by the user: the next change is shown in the rectangle again.
    Desk().Minimised = false;
    Select(a);
    Tick();
    // Once restored, the window goes back into the rectangle kept while it was minimised.
    EXPECT_EQ(Desk().WindowPlace(MainWindow), PlaceFor(Desk().Metrics(), rect));
    EXPECT_GT(Desk().Places.size(), places);
}

TEST_F(ZaapTest, QobDatGoesToTheSettingsFolderWhenTheProgramFolderCannotTakeIt)
{
    namespace fs = std::filesystem;
    const std::string user = (temp_ / "quobrix" / "QOB.DAT").string();
    struct Case {
        std::string programDir;
        bool programKeepsIt;
    } cases[] = {
        {(temp_ / "prog").string() + "/", true},
        {(temp_ / "not-there").string() + "/", false},
    };
    fs::create_directory(temp_ / "prog");
    Select("/d", 'D');
    for (const Case& c : cases) {
        // Removed on each round, so the existence check below shows where this round wrote.
        fs::remove_all(temp_ / "quobrix");
        Settings.ProgramDir = c.programDir;
        Start();
        ZaapState.Rect = {11, 22, 33, 44};
        // Stopping writes QOB.DAT: to the program folder when it exists and may be written,
        // otherwise to the settings folder.
        MainWindowCommand(MainWindow, 52);
        const std::string kept = c.programKeepsIt ? c.programDir + "QOB.DAT" : user;
        EXPECT_EQ(QobDatPath(), kept) << c.programDir;
        EXPECT_EQ(FileText(kept), "11 22 33 44") << c.programDir;
        EXPECT_EQ(fs::exists(user), !c.programKeepsIt) << c.programDir;
        // Read back at the next start.
        ZaapState.Rect = ZBarRectangle{};
        Start();
        EXPECT_EQ(FormatQobDat(ZaapState.Rect), "11 22 33 44") << c.programDir;
        MainWindowCommand(MainWindow, 52);
    }
}

TEST_F(ZaapTest, ReadOnlyProgramFolderIsReadOnceThenTheSettingsFolderKeepsTheRectangle)
{
    namespace fs = std::filesystem;
    const fs::path program = temp_ / "prog";
    fs::create_directory(program);
    Settings.ProgramDir = program.string() + "/";
    WriteTempFile("prog/QOB.DAT", {'5', '0', ' ', '6', '0', ' ', '7', '0', ' ', '8', '0'});
    // The program folder is made read-only only after its QOB.DAT has been written.
    ASSERT_EQ(chmod(program.c_str(), 0555), 0);
    Select("/d", 'D');
    // A root process could still write the read-only folder, so the action runs as an ordinary
    // user; temp_ is opened to that user for the settings folder.
    const auto messages = MessagesAsOrdinaryUser(Desk(), temp_, [&] {
        MainWindowCommand(MainWindow, 52); // reads the program folder's QOB.DAT
        ZaapState.Rect.Width += 5;
        MainWindowCommand(MainWindow, 52); // and keeps the rectangle in the settings folder
    });
    // Write rights come back before any skip, so the temporary folder can still be removed.
    chmod(program.c_str(), 0755);
    if (!messages)
        GTEST_SKIP() << "running as root, which could not become an ordinary user: root may write a "
                        "read-only folder";
    // No warning box appears, because neither the read nor the write failed.
    EXPECT_TRUE(messages->empty()) << ::testing::PrintToString(*messages);
    // The settings folder got the widened rectangle, and the read-only program folder kept its old
    // one.
    EXPECT_EQ(FileText((temp_ / "quobrix" / "QOB.DAT").string()), "50 60 75 80");
    EXPECT_EQ(FileText((program / "QOB.DAT").string()), "50 60 70 80");
}
