// The portable parts of painting and dialogs: the scaled drawing of a bottom-up bitmap into
// a frame, and the dialog templates the backends build dialogs from.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ops/colour_reduction.h"
#include "platform/bitmap_stretch.h"
#include "platform/headless/headless_platform.h"
#include "resources/dialog_templates.h"
#include "tests/support/headless_fixture.h"

namespace {

// A bottom-up 24-bit bitmap whose pixel (x, y), y from the top, is 0xRRGGBB = x << 16 | y.
struct TestBitmap {
    // The stride rounds 3 bytes per pixel up to a multiple of 4: width 5 needs 15 bytes and is
    // stored in 16.
    int Width, Height;
    std::int64_t Stride;
    std::vector<std::uint8_t> Bits;
    TestBitmap(int width, int height) : Width(width), Height(height), Stride((width * 3 + 3) & ~3)
    {
        // Every byte starts as 0xEE, so any read of row padding shows up as a wrong colour.
        Bits.assign(static_cast<std::size_t>(Stride * height), 0xEE); // padding bytes too
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Bottom-up: screen row y is stored row height - 1 - y. The bytes run blue, green,
                // red, so blue = y and red = x.
                std::uint8_t* p = Bits.data() + (height - 1 - y) * Stride + 3 * x;
                p[0] = static_cast<std::uint8_t>(y);
                p[1] = 0;
                p[2] = static_cast<std::uint8_t>(x);
            }
    }
    BitmapView View() const { return {Bits.data(), Width, Height, Stride}; }
};

struct TestFrame {
    int Width, Height;
    std::vector<std::uint32_t> Pixels;
    // Every pixel starts as 0xFF0000FF; At drops the top byte, so untouched pixels read 0x0000FF.
    TestFrame(int width, int height) : Width(width), Height(height), Pixels(static_cast<std::size_t>(width * height), 0xFF0000FFu) {}
    // The row stride is counted in pixels and equals the width.
    FrameView View() { return {Pixels.data(), Width, Height, Width}; }
    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y * Width + x)] & 0xFFFFFF; }
};

std::uint32_t Expected(int x, int y)
{
    return (static_cast<std::uint32_t>(x) << 16) | static_cast<std::uint32_t>(y);
}

TEST(BitmapStretchTest, NaturalSizeCopiesEveryPixelAndTurnsTheRowsUpright)
{
    const TestBitmap bitmap(5, 3);
    TestFrame frame(8, 6);
    // Rectangles are {x, y, width, height}. The 5 x 3 source lands unscaled at (1, 2), and its
    // bottom-up rows must appear upright.
    StretchBitmap(bitmap.View(), {0, 0, 5, 3}, {1, 2, 5, 3}, frame.View());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(frame.At(x + 1, y + 2), Expected(x, y));
    EXPECT_EQ(frame.At(0, 0), 0x0000FFu); // untouched outside the destination
    EXPECT_EQ(frame.At(6, 2), 0x0000FFu);
}

TEST(BitmapStretchTest, ScalingRepeatsOrDeletesWholeRowsAndColumns)
{
    const TestBitmap bitmap(4, 4);
    TestFrame big(8, 12);
    // Scaling 4 x 4 to 8 x 12 repeats each column twice and each row three times, so frame (5, 7)
    // shows bitmap (2, 2).
    StretchBitmap(bitmap.View(), {0, 0, 4, 4}, {0, 0, 8, 12}, big.View());
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(big.At(x, y), Expected(x / 2, y / 3));
    TestFrame small(2, 2);
    // Halving keeps the second pixel of each pair: frame (0, 0) shows bitmap (1, 1).
    StretchBitmap(bitmap.View(), {0, 0, 4, 4}, {0, 0, 2, 2}, small.View());
    EXPECT_EQ(small.At(0, 0), Expected(1, 1));
    EXPECT_EQ(small.At(1, 1), Expected(3, 3));
}

TEST(BitmapStretchTest, ClipsToTheFrameAndSkipsPointsOutsideTheBitmap)
{
    const TestBitmap bitmap(4, 4);
    TestFrame frame(3, 3);
    // Scrolled: the destination starts left of and above the frame.
    StretchBitmap(bitmap.View(), {0, 0, 4, 4}, {-2, -1, 4, 4}, frame.View());
    EXPECT_EQ(frame.At(0, 0), Expected(2, 1));
    EXPECT_EQ(frame.At(1, 2), Expected(3, 3));
    EXPECT_EQ(frame.At(2, 0), 0x0000FFu);
    // A source reaching past the bitmap leaves those frame pixels as they were.
    TestFrame shifted(4, 4);
    // The source starts at (2, 2) and spans 4, past the 4 x 4 bitmap, so only frame columns and
    // rows 0 and 1 are drawn.
    StretchBitmap(bitmap.View(), {2, 2, 4, 4}, {0, 0, 4, 4}, shifted.View());
    EXPECT_EQ(shifted.At(0, 0), Expected(2, 2));
    EXPECT_EQ(shifted.At(2, 0), 0x0000FFu);
    EXPECT_EQ(shifted.At(0, 2), 0x0000FFu);
    // Empty or degenerate rectangles draw nothing.
    TestFrame none(2, 2);
    // A zero-width source, then a destination wholly outside the 2 x 2 frame.
    StretchBitmap(bitmap.View(), {0, 0, 0, 4}, {0, 0, 2, 2}, none.View());
    StretchBitmap(bitmap.View(), {0, 0, 4, 4}, {5, 5, 2, 2}, none.View());
    EXPECT_EQ(none.At(0, 0), 0x0000FFu);
}

TEST(DialogTemplateTest, EveryDialogOfTheProgramHasItsControls)
{
    struct Case {
        const char* Name;
        std::vector<int> Ids;
    };
    const Case cases[] = {
        {"ColourDepthDlg", {130, 600, 601, 602, IDOK, IDCANCEL}},
        {"JPEGQualityDlg", {1012, 1097, IDOK, IDCANCEL}},
        {"PrintSetupDlg", {201, 202, 203, 204, 205, 206, 207, 208, IDOK, IDCANCEL}},
        {"GIFAnimationDlg", {1201, 1202, 1207, IDOK, IDCANCEL}},
        {"SavePathDlg", {1085, 1103, 1105, IDOK, IDCANCEL}},
        {"SlideShowSetupDlg", {1022, 42, 1010, 1015, 1021, 1067, 1068, 40, 32, 34, 35, 33, 37, 36, 31, 1040,
                               1037, 1038, 1039, 1099, 1100, 1102, 1103, 1101, IDOK, IDCANCEL}},
        {"AboutBox", {IDOK}},
        {"DisplayRGBDlg", {1089, IDOK}},
        {"UserFilterDlg", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 1062, 1063, 1064, IDOK, IDCANCEL}},
        {"ResizeDlg", {122, 123, 124, 125, 126, 127, IDOK, IDCANCEL}},
        {"BrightDlg", {1051, 1052, 13, 14, 510, IDOK, IDCANCEL}},
        {"ColorScrDlg", {10, 11, 12, 13, 14, 15, 510, IDOK, IDCANCEL}},
        {"MonoScrDlg", {116, 117, 510, IDOK, IDCANCEL}},
        {"HsvScrDlg", {57, 58, 59, 480, 55, 56, 510, IDOK, IDCANCEL}},
        {"GammaDlg", {1038, 1039, 1040, 1041, 1042, 1321, 1322, 1323, 1043, 1310, 510, IDOK, IDCANCEL}},
        {"GammaUserDlg", {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 1400, 510, IDOK, IDCANCEL}},
        {"BuildIconDlg", {150, 151, 152, 153, 154, 155, 156, 157, 158, 159, IDOK, IDCANCEL}},
        {"RotateDlg", {1106, 1107, 10, 11, 12, 13, 14, 15, 1108, 510, IDOK, IDCANCEL}},
    };
    // For each dialog: each non-negative id occurs once, each control fits inside the dialog's
    // width and height, and each expected id is present.
    for (const Case& c : cases) {
        const DialogTemplate* dialog = FindDialogTemplate(c.Name);
        ASSERT_NE(dialog, nullptr) << c.Name;
        std::set<int> ids;
        for (const DialogControl& control : dialog->Controls) {
            // Negative ids are left out of the uniqueness check, so several controls may share
            // one.
            if (control.Id >= 0) {
                EXPECT_TRUE(ids.insert(control.Id).second) << c.Name << " repeats " << control.Id;
            }
            EXPECT_LE(control.X + control.Width, dialog->Width) << c.Name << " " << control.Text;
            EXPECT_LE(control.Y + control.Height, dialog->Height) << c.Name << " " << control.Text;
        }
        for (int id : c.Ids)
            EXPECT_TRUE(ids.count(id)) << c.Name << " lacks " << id;
    }
    // The colour-depth dialog warns of its slow method in its own text.
    const DialogTemplate* depth = FindDialogTemplate("ColourDepthDlg");
    // The label's text must equal the shared constant exactly.
    EXPECT_TRUE(std::any_of(depth->Controls.begin(), depth->Controls.end(), [](const DialogControl& control) {
        return control.Kind == ControlKind::Label &&
               std::string(control.Text) == ColourDepthDialogTexts::SlowWarning;
    }));
    // Resource names are not case-sensitive.
    EXPECT_EQ(FindDialogTemplate("COLOURDEPTHDLG"), FindDialogTemplate("ColourDepthDlg"));
    // Lookup matches the whole name, so a prefix finds nothing.
    EXPECT_EQ(FindDialogTemplate("ColourDepth"), nullptr);
    EXPECT_STREQ(FindDialogTemplate("SavePathDlg")->Title, "Set Up Write Direrctory");
}

class HeadlessDialogTest : public HeadlessTest {};

TEST_F(HeadlessDialogTest, AProcedureTouchingAControlItsDialogLacksIsNoted)
{
    // The script types 8 into box 130, then presses OK.
    Desk().DialogScripts.push_back({{DialogStep::SetText, 130, "8", 0}, {DialogStep::Press, IDOK, "", 0}});
    // At Init the procedure ticks control 777, which ColourDepthDlg lacks; on OK it ends with IDOK
    // only if box 130 reads 8.
    const int result = Desk().DialogBox(MainWindow, "ColourDepthDlg", [](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::Init)
            c.SetChecked(777, true);
        else if (id == IDOK)
            c.End(c.Text(130) == "8" ? IDOK : IDCANCEL);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    // The headless desk records the unknown id instead of failing, and the dialog still runs to
    // its end.
    EXPECT_EQ(Desk().DialogsShown[0].UnknownControls, (std::set<int>{777}));
}

} // namespace
