// Build an Icon: the dialog's buttons choose the icon's size and colours, Cancel leaves
// icon mode, and the command is ignored while the ZAAP link is active or an animation
// plays.
#include <gtest/gtest.h>

#include "formats/gif_animation.h"
#include "formats/ico.h"
#include "shell/icon_command.h"
#include "shell/selection.h"
#include "shell/shell_state.h"
#include "tests/support/headless_fixture.h"

namespace {

class BuildIconTest : public HeadlessTest {};

TEST_F(BuildIconTest, ButtonsChooseSizeAndColours)
{
    struct Case {
        int Button, Size, Colours;
    };
    const Case cases[] = {{150, 16, 16},   {151, 32, 16},  {152, 64, 16},  {153, 48, 16},  {154, 128, 16},
                          {155, 16, 256},  {156, 32, 256}, {157, 48, 256}, {158, 64, 256}, {159, 128, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Button);
        Desk().DialogScripts.push_back({{DialogStep::Press, c.Button}, {DialogStep::Press, IDOK}});
        BuildIconCommand(MainWindow);
        EXPECT_EQ(IconChoice.Size, c.Size);
        EXPECT_EQ(IconChoice.Colours, c.Colours);
        EXPECT_TRUE(IconMode);
        // The current choice's button is checked when the dialog opens again.
        Desk().DialogScripts.push_back({{DialogStep::Press, IDCANCEL}});
        BuildIconCommand(MainWindow);
        ASSERT_FALSE(Desk().DialogsShown.empty());
        EXPECT_TRUE(Desk().DialogsShown.back().Checks[c.Button]);
        EXPECT_TRUE(Desk().DialogsShown.back().UnknownControls.empty());
        // Cancel leaves icon mode and the choice as it was.
        EXPECT_FALSE(IconMode);
        EXPECT_EQ(IconChoice.Size, c.Size);
    }
}

TEST_F(BuildIconTest, IgnoredWhileTheLinkIsActiveOrAnAnimationPlays)
{
    ZaapActive = true;
    BuildIconCommand(MainWindow);
    EXPECT_TRUE(Desk().DialogsShown.empty());
    ZaapActive = false;
    GifAnimation.Running = true;
    BuildIconCommand(MainWindow);
    EXPECT_TRUE(Desk().DialogsShown.empty());
    EXPECT_FALSE(IconMode);
    // Single-stepping is not playing.
    GifAnimation.Paused = true;
    Desk().DialogScripts.push_back({{DialogStep::Press, IDCANCEL}});
    BuildIconCommand(MainWindow);
    EXPECT_EQ(Desk().DialogsShown.size(), 1u);
    GifAnimation.Running = GifAnimation.Paused = false;
}

} // namespace
