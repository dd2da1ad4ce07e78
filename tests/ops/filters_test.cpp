// The 3 x 3 filters: the table's records against a plain reference convolution, where the
// matrix lands on the picture, the divisor, bias and clamping rules, the channel flags, the
// user record's dialog and batch value, and the commands.
#include <algorithm>
#include <random>

#include "ops/filters.h"
#include "ops/pixel_rows.h"
#include "tests/shell/shell_fixture.h"

namespace {

using Weights = std::array<int, 9>;

// The records as the Filters menu lists them (effective divisor written out for 0); the
// user record is set to the identity by the test.
struct ListedFilter {
    Weights K;
    int Divisor;
    int Bias;
};
const ListedFilter Listed[24] = {
    {{0, 1, 0, 1, 16, 1, 0, 1, 0}, 20, 0},        {{1, 1, 1, 1, 12, 1, 1, 1, 1}, 20, 0},
    {{1, 1, 1, 1, 4, 1, 1, 1, 1}, 12, 0},         {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0},
    {{0, -1, 0, -1, 20, -1, 0, -1, 0}, 16, 0},    {{0, -1, 0, -1, 10, -1, 0, -1, 0}, 6, 0},
    {{-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8, 0}, {{-1, -1, -1, -1, 10, -1, -1, -1, -1}, 2, 0},
    {{0, 0, 0, 0, -1, 0, 0, 0, 0}, 1, 255},       {{-1, -2, -1, 0, 0, 0, 1, 2, 1}, 1, 128},
    {{-1, -2, -1, 0, 0, 0, 1, 2, 1}, 1, 192},     {{0, -1, 0, 0, 0, 0, 0, 1, 0}, 1, 192},
    {{-1, -2, -1, -2, 16, -2, -1, -2, -1}, 4, 0}, {{1, 3, 1, 3, -16, 3, 1, 3, 1}, 1, 100},
    {{0, 1, 0, 1, -4, 1, 0, 1, 0}, 1, 100},       {{1, 1, 1, 1, -2, 1, -1, -1, -1}, 1, 0},
    {{1, 2, 1, 0, 0, 0, -1, -2, -1}, 1, 0},       {{-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1, 100},
    {{0, -1, 0, -1, 4, -1, 0, -1, 0}, 1, 100},    {{-3, -3, -3, 0, 16, 0, 1, 1, 1}, 10, 0},
    {{-1, -2, -1, -2, 16, -2, -1, -2, -1}, 4, 0}, {{-6, -2, -6, -1, 32, -1, -6, -2, -6}, 1, 100},
    {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 0},          {{-2, 0, 0, 0, 1, 0, 0, 0, 2}, 1, 0},
};

class FiltersTest : public ShellTest {
protected:
    // A picture of random colours.
    void MakeNoise(int width, int height, unsigned seed = 7)
    {
        std::mt19937 random(seed);
        std::vector<std::uint32_t> colours(static_cast<std::size_t>(width) * height);
        for (auto& c : colours)
            c = random() & 0xFFFFFFu;
        MakePicture(width, height, [&](int x, int y) { return colours[static_cast<std::size_t>(y) * width + x]; });
    }

    // The filter computed the plain way on screen coordinates (y from the top): the
    // matrix turned by 180 degrees, k0 on the pixel right of and below (x, y).
    static std::vector<std::uint32_t> Reference(const std::vector<std::uint32_t>& in, int width, int height,
                                                const Weights& k, int divisor, int bias, bool red = true)
    {
        std::vector<std::uint32_t> out = in;
        for (int y = 1; y < height - 1; ++y)
            for (int x = 1; x < width - 1; ++x) {
                std::uint32_t result = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const auto at = [&](int dx, int dy) {
                        return static_cast<int>((in[static_cast<std::size_t>(y + dy) * width + x + dx] >> shift) & 0xFF);
                    };
                    const int s = k[0] * at(1, 1) + k[1] * at(0, 1) + k[2] * at(-1, 1) + k[3] * at(1, 0) +
                                  k[4] * at(0, 0) + k[5] * at(-1, 0) + k[6] * at(1, -1) + k[7] * at(0, -1) +
                                  k[8] * at(-1, -1) + bias;
                    int q = std::clamp(s / divisor, 0, 255);
                    if (shift == 16 && !red)
                        q = at(0, 0);
                    result |= static_cast<std::uint32_t>(q) << shift;
                }
                out[static_cast<std::size_t>(y) * width + x] = result;
            }
        return out;
    }

    void SetUser(const Weights& k, int divisor, int bias)
    {
        FilterRecord& user = FilterTable[UserFilterRecord];
        for (int i = 0; i < 9; ++i)
            user.Weights[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(k[static_cast<std::size_t>(i)]);
        user.Divisor = static_cast<std::int16_t>(divisor);
        user.Bias = static_cast<std::int16_t>(bias);
    }

    static DialogStep Set(int id, const std::string& text) { return {DialogStep::SetText, id, text, 0}; }
    static DialogStep Check(int id, bool on) { return {DialogStep::SetChecked, id, "", on ? 1 : 0}; }
    static DialogStep Press(int id) { return {DialogStep::Press, id, "", 0}; }
};

TEST_F(FiltersTest, EveryRecordMatchesThePlainConvolution)
{
    for (int record = 0; record < FilterCount; ++record) {
        if (record == UserFilterRecord)
            SetUser({0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 0);
        MakeNoise(9, 7, static_cast<unsigned>(record));
        const auto before = AllPixels();
        ASSERT_EQ(ApplyFilter(MainWindow, record), 0) << record;
        const ListedFilter& f = Listed[record];
        EXPECT_EQ(AllPixels(), Reference(before, 9, 7, f.K, f.Divisor, f.Bias)) << "command " << 60 + record;
    }
}

TEST_F(FiltersTest, EachWeightLandsOnItsNeighbour)
{
    // With one weight of 1 the interior pixel takes that neighbour's colour: k0 the one to
    // the right of and below it on screen, k8 the one to the left and above.
    const int dx[9] = {1, 0, -1, 1, 0, -1, 1, 0, -1};
    const int dy[9] = {1, 1, 1, 0, 0, 0, -1, -1, -1};
    for (int i = 0; i < 9; ++i) {
        Weights k{};
        k[static_cast<std::size_t>(i)] = 1;
        SetUser(k, 1, 0);
        MakePicture(3, 3);
        ASSERT_EQ(ApplyFilter(MainWindow, UserFilterRecord), 0);
        EXPECT_EQ(PixelAt(1, 1), Checker(1 + dx[i], 1 + dy[i])) << "k" << i;
    }
}

TEST_F(FiltersTest, InvertChangesTheInteriorAndKeepsTheBorder)
{
    MakeNoise(6, 5);
    const auto before = AllPixels();
    ASSERT_EQ(ApplyFilter(MainWindow, 68 - 60), 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const std::uint32_t old = before[static_cast<std::size_t>(y) * 6 + x];
            const bool border = x == 0 || y == 0 || x == 5 || y == 4;
            EXPECT_EQ(PixelAt(x, y), border ? old : (0xFFFFFFu - old)) << x << "," << y;
        }
}

TEST_F(FiltersTest, EmbossDarkIsMidGreyOnFlatAreasAndBrighterBelowABrightEdge)
{
    MakePicture(5, 6, [](int, int y) { return y < 3 ? 0xC8C8C8u : 0x323232u; });
    ASSERT_EQ(ApplyFilter(MainWindow, 69 - 60), 0);
    EXPECT_EQ(PixelAt(2, 1), 0x808080u);
    EXPECT_EQ(PixelAt(2, 4), 0x808080u);
    // Brighter above: larger values on both sides of the edge.
    EXPECT_GT(PixelAt(2, 2) & 0xFF, 128u);
    EXPECT_GT(PixelAt(2, 3) & 0xFF, 128u);
}

TEST_F(FiltersTest, DivisorBiasAndClampingRules)
{
    struct Case {
        Weights K;
        int Divisor, Bias;
        std::uint32_t Flat; // the picture's one colour
        std::uint32_t Centre;
    };
    const Case cases[] = {
        // Sum 0 and divisor 1: the bias alone.
        {{1, 0, 0, 0, 0, 0, 0, 0, -1}, 1, 37, 0x646464, 0x252525},
        // The division truncates: 7 x 1 / 2 = 3.
        {{0, 0, 0, 0, 7, 0, 0, 0, 0}, 2, 0, 0x010101, 0x030303},
        // Far above 255 x divisor gives 255, far below 0 gives 0.
        {{0, 0, 0, 0, 30000, 0, 0, 0, 0}, 1, 0, 0x0A0A0A, 0xFFFFFF},
        {{0, 0, 0, 0, -30000, 0, 0, 0, 0}, 1, 0, 0x0A0A0A, 0x000000},
        // Divisor 0 divides by the weight sum.
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 0, 0x405060, 0x405060},
    };
    for (const Case& c : cases) {
        SetUser(c.K, c.Divisor, c.Bias);
        MakePicture(3, 3, [&c](int, int) { return c.Flat; });
        ASSERT_EQ(ApplyFilter(MainWindow, UserFilterRecord), 0);
        EXPECT_EQ(PixelAt(1, 1), c.Centre) << c.Divisor << " " << c.Bias;
    }
}

TEST_F(FiltersTest, AZeroDivisorIsRefusedAfterTheSnapshot)
{
    SetUser({0, 1, 0, 1, -4, 1, 0, 1, 0}, 0, 0);
    MakeNoise(5, 5);
    const auto before = AllPixels();
    EXPECT_EQ(ApplyFilter(MainWindow, UserFilterRecord), -1);
    EXPECT_EQ(AllPixels(), before);
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
    // The same matrix with divisor 1 runs.
    FilterTable[UserFilterRecord].Divisor = 1;
    EXPECT_EQ(ApplyFilter(MainWindow, UserFilterRecord), 0);
    EXPECT_NE(AllPixels(), before);
}

TEST_F(FiltersTest, PicturesWithoutInteriorAreUnchanged)
{
    for (const auto& size : {std::pair{2, 9}, std::pair{9, 2}, std::pair{1, 1}}) {
        MakeNoise(size.first, size.second);
        const auto before = AllPixels();
        const auto titles = Desk().Titles.size();
        EXPECT_EQ(ApplyFilter(MainWindow, 62 - 60), 0);
        EXPECT_EQ(AllPixels(), before);
        for (std::size_t k = titles; k < Desk().Titles.size(); ++k)
            EXPECT_EQ(Desk().Titles[k].find("Processing Filter"), std::string::npos);
    }
}

TEST_F(FiltersTest, ALargePictureSplitBetweenCoresGivesTheSameResult)
{
    // Big enough to be worked on in two bands at once; the rows at the seam must be read
    // unfiltered.
    MakeNoise(700, 601);
    const auto before = AllPixels();
    ASSERT_EQ(ApplyFilter(MainWindow, 66 - 60), 0);
    EXPECT_EQ(AllPixels(), Reference(before, 700, 601, Listed[6].K, Listed[6].Divisor, Listed[6].Bias));
    bool progress = false;
    for (const std::string& title : Desk().Titles)
        progress |= title == "Processing Filter: 50%";
    EXPECT_TRUE(progress);
    EXPECT_EQ(Desk().Titles.back(), CurrentImage.Title);
}

TEST_F(FiltersTest, ParseFilterValueReadsUpToElevenNumbers)
{
    struct Case {
        const char* Text;
        Weights K;
        int Divisor, Bias;
    };
    const Case cases[] = {
        {"1,1,1,1,1,1,1,1,1", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 0},
        {"0,-1,0,-1,5,-1,0,-1,0,1,0", {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0},
        {" -3, +4,x,7q,8", {-3, 4, 0, 7, 8, 0, 0, 0, 0}, 0, 0},
        {"1,2,3,4,5,6,7,8,9,10,11,12", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, 11},
        {"70000", {4464, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SetUser({9, 9, 9, 9, 9, 9, 9, 9, 9}, 9, 9);
        FilterChannels.Red = false;
        ParseFilterValue(c.Text);
        const FilterRecord& user = FilterTable[UserFilterRecord];
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(user.Weights[static_cast<std::size_t>(i)], c.K[static_cast<std::size_t>(i)]) << c.Text << " k" << i;
        EXPECT_EQ(user.Divisor, c.Divisor) << c.Text;
        EXPECT_EQ(user.Bias, c.Bias) << c.Text;
        EXPECT_FALSE(FilterChannels.Red);
    }
}

TEST_F(FiltersTest, TheUserDialogShowsTheRecordAndSumsTheMatrix)
{
    SetUser({1, 2, 3, 4, 5, 6, 7, 8, -9}, 3, -4);
    Desk().DialogScripts.push_back({Set(15, "20"), Press(15)});
    EXPECT_EQ(UserFilterDialog(MainWindow), 0);
    const RecordedDialog& shown = Desk().DialogsShown.back();
    EXPECT_TRUE(shown.UnknownControls.empty());
    EXPECT_EQ(shown.Texts.at(11), "1");
    EXPECT_EQ(shown.Texts.at(19), "-9");
    EXPECT_EQ(shown.Texts.at(20), "-4");
    // The weight sum with the edited centre; the divisor is cleared to be entered again.
    EXPECT_EQ(shown.Texts.at(22), "42");
    EXPECT_EQ(shown.Texts.at(21), "0");
    // Cancelled: nothing changed.
    EXPECT_EQ(FilterTable[UserFilterRecord].Weights[4], 5);
    EXPECT_EQ(FilterTable[UserFilterRecord].Divisor, 3);
}

TEST_F(FiltersTest, OkTakesTheDivisorTypedThenTheSumThenKeepsTheOld)
{
    struct Case {
        const char* Centre;
        const char* Divisor;
        int Expected;
    };
    // Matrix all 0 but the centre; the record's divisor is 7 before.
    const Case cases[] = {{"5", "3", 3}, {"5", "0", 5}, {"0", "0", 7}};
    for (const Case& c : cases) {
        SetUser({}, 7, 0);
        Desk().DialogScripts.push_back(
            {Set(15, c.Centre), Press(15), Set(21, c.Divisor), Check(1062, false), Set(20, "12"), Press(IDOK)});
        EXPECT_EQ(UserFilterDialog(MainWindow), IDOK);
        EXPECT_EQ(FilterTable[UserFilterRecord].Divisor, c.Expected) << c.Centre << " " << c.Divisor;
        EXPECT_EQ(FilterTable[UserFilterRecord].Bias, 12);
        EXPECT_FALSE(FilterChannels.Red);
        EXPECT_TRUE(FilterChannels.Green);
    }
}

TEST_F(FiltersTest, AChannelClearedInTheDialogIsKeptByEveryFilter)
{
    Desk().DialogScripts.push_back({Check(1062, false), Press(IDOK)});
    ASSERT_EQ(UserFilterDialog(MainWindow), IDOK);
    MakeNoise(6, 6);
    const auto before = AllPixels();
    ASSERT_EQ(ApplyFilter(MainWindow, 63 - 60), 0);
    const ListedFilter& f = Listed[3];
    EXPECT_EQ(AllPixels(), Reference(before, 6, 6, f.K, f.Divisor, f.Bias, false));
}

TEST_F(FiltersTest, TheCommandsFilterOrWarn)
{
    MakeNoise(8, 8);
    Command(62);
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
    EXPECT_TRUE(MessageTexts().empty());

    // The user filter: the dialog first; a zero matrix is refused with the warning.
    Desk().DialogScripts.push_back({Press(IDOK)});
    const auto before = AllPixels();
    Command(82);
    EXPECT_EQ(AllPixels(), before);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(Desk().Messages.back().Text, "Saved from a divide by zero!");
    EXPECT_EQ(Desk().Messages.back().Caption, "Viewer");

    // Cancelled: no filter, no snapshot.
    const int snapshots = UndoStore.SnapshotCount;
    Desk().DialogScripts.push_back({Press(IDCANCEL)});
    Command(82);
    EXPECT_EQ(UndoStore.SnapshotCount, snapshots);
    EXPECT_EQ(MessageTexts().size(), 1u);
}

} // namespace
