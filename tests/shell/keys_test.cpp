// Keys to commands: the key table with its modifiers, the keys that scroll a tall picture,
// and the keys ignored while the opening bitmap is shown.
#include "shell/keys.h"
#include "tests/shell/shell_fixture.h"

namespace {

class KeysTest : public ShellTest {};

struct KeyCase {
    int Key;
    bool Shift, Ctrl;
    int Command;
    bool Dagger;
};

// Each row: the key, the modifiers, the command it sends and whether it is ignored while
// the opening bitmap is shown.
const KeyCase KeyTable[] = {
    {VK_TAB, false, false, 400, false},  {VK_TAB, true, true, 400, false},
    {'1', false, false, 120, true},      {'2', false, false, 98, false},     {'3', true, false, 97, true},
    {'5', false, false, 38, true},       {'6', false, false, 49, true},      {'7', false, false, 30, true},
    {'8', false, false, 29, true},       {'9', false, true, 28, true},
    {'A', false, false, 5, true},        {'A', true, false, 5, true},        {'A', false, true, 4, true},
    {'B', false, false, 10, true},       {'B', true, false, 151, true},      {'B', false, true, 1050, true},
    {'C', false, false, 41, true},       {'C', true, false, 169, true},      {'C', false, true, 90, true},
    {'C', true, true, 169, true},
    {'D', false, false, 15, false},      {'D', true, false, 15, false},      {'D', false, true, 515, true},
    {'E', false, false, 83, true},       {'E', false, true, 70, true},
    {'F', false, false, 17, false},      {'F', false, true, 17, false},
    {'G', false, false, 43, false},      {'G', false, true, 1300, true},
    {'H', false, false, 14, true},       {'I', false, false, 42, true},      {'I', false, true, 140, true},
    {'J', false, false, 62, true},       {'K', false, false, 66, true},
    {'L', false, false, 22, false},      {'L', true, false, 23, false},      {'L', false, true, 24, false},
    {'L', true, true, 25, false},
    {'M', false, false, 44, true},       {'N', false, true, 16, false},      {'O', true, false, 2, false},
    {'P', false, false, 7, true},        {'P', false, true, 200, true},      {'Q', false, false, 18, false},
    {'R', false, false, 3, true},        {'R', true, false, 170, true},      {'R', false, true, 137, true},
    {'R', true, true, 170, true},
    {'S', false, false, 120, true},      {'S', true, false, 120, true},      {'S', false, true, 13, false},
    {'T', false, false, 19, true},       {'T', true, false, 135, false},     {'T', false, true, 134, true},
    {'U', false, false, 82, true},
    {'V', false, false, 20, true},       {'V', true, false, 20, true},       {'V', false, true, 91, false},
    {'W', false, false, 21, true},       {'W', false, true, 9, true},
    {'X', false, false, 26, false},      {'Y', false, false, 27, false},     {'Y', false, true, 51, false},
    {'Z', false, false, 11, false},      {'Z', false, true, 50, false},
    {VK_F1, false, false, 110, false},   {VK_OEM_PLUS, false, false, 52, false},
    {VK_OEM_COMMA, false, false, 150, true},
    // The keypad and F2 to F11 act like the letter 32 below their code.
    {VK_NUMPAD0 + 1, false, false, 5, true}, // keypad 1: A, Save As
    {VK_F1 + 2, false, false, 3, true},      // F3: R, ReOpen
    {VK_F1 + 1, false, false, 18, false},    // F2: Q
    {VK_MULTIPLY, false, false, 62, true},   // keypad *: J
};

TEST_F(KeysTest, EveryKeyReachesItsCommand)
{
    MakePicture(20, 10);
    for (const KeyCase& c : KeyTable) {
        const KeyAction action = KeyToAction(c.Key, c.Shift, c.Ctrl);
        EXPECT_EQ(action.What, KeyAction::SendCommand) << c.Key;
        EXPECT_EQ(action.Command, c.Command) << c.Key << " shift " << c.Shift << " ctrl " << c.Ctrl;
        EXPECT_EQ(action.IgnoredOnOpeningBitmap, c.Dagger) << c.Key << " shift " << c.Shift << " ctrl " << c.Ctrl;
    }
}

TEST_F(KeysTest, KeysThatDoNothing)
{
    MakePicture(20, 10);
    for (int key : {int{'4'}, int{VK_NUMPAD0}, int{VK_SPACE}})
        EXPECT_EQ(KeyToAction(key, false, false).What, KeyAction::None) << key;
    // Space steps an animation only while one is loaded.
    GifAnimation.FramesLoaded = true;
    EXPECT_EQ(KeyToAction(VK_SPACE, false, false).Command, 1209);
    EXPECT_EQ(KeyToAction(VK_SPACE, true, false).Command, 1209);
    EXPECT_EQ(KeyToAction(VK_SPACE, false, true).Command, 1210);
    GifAnimation.FramesLoaded = false;
}

TEST_F(KeysTest, ArrowsAndPagesStepThroughFilesUnlessThePictureIsTall)
{
    MakePicture(20, 10);
    EXPECT_EQ(KeyToAction(VK_NEXT, false, false).Command, 24);
    EXPECT_EQ(KeyToAction(VK_PRIOR, false, false).Command, 25);
    EXPECT_EQ(KeyToAction(VK_DOWN, false, false).Command, 22);
    EXPECT_EQ(KeyToAction(VK_UP, false, false).Command, 23);
    EXPECT_EQ(KeyToAction(VK_HOME, false, true).Command, 148);
    EXPECT_EQ(KeyToAction(VK_HOME, false, false).What, KeyAction::ScrollBy);

    MakePicture(100, 3000); // taller than the 768-pixel screen in 'N'
    ASSERT_TRUE(PictureIsTall());
    Key(VK_NEXT);
    EXPECT_EQ(VerticalScroll, Desk().ClientSize(MainWindow).Height / 2 + 1);
    Key(VK_UP);
    EXPECT_EQ(VerticalScroll, Desk().ClientSize(MainWindow).Height / 2 + 1 + 1 - Desk().ClientSize(MainWindow).Height / 16);

    // At 50 % the same picture fits: Page Down steps to a file again.
    Command(14);
    EXPECT_FALSE(PictureIsTall());
    EXPECT_EQ(KeyToAction(VK_NEXT, false, false).Command, 24);
}

TEST_F(KeysTest, LeftRightEndAndHomeScrollAWidePicture)
{
    MakePicture(3000, 100);
    Key(VK_RIGHT);
    const int line = Desk().ClientSize(MainWindow).Width / 16 + 1;
    EXPECT_EQ(HorizontalScroll, line);
    Key(VK_END);
    EXPECT_EQ(HorizontalScroll, line + Desk().ClientSize(MainWindow).Width / 2 + 1);
    Key(VK_HOME);
    EXPECT_EQ(HorizontalScroll, line + 2);
    Key(VK_LEFT); // a line up is two pixels shorter than a line down
    EXPECT_EQ(HorizontalScroll, 4);
    Key(VK_LEFT);
    EXPECT_EQ(HorizontalScroll, 0);
}

TEST_F(KeysTest, TheKeyAndItsMenuItemDoTheSame)
{
    MakePicture(3, 2);
    Key('T');
    const std::vector<std::uint32_t> byKey = AllPixels();
    MakePicture(3, 2);
    Command(19);
    EXPECT_EQ(AllPixels(), byKey);
    EXPECT_EQ(PixelAt(0, 0), Checker(2, 0));
}

} // namespace
