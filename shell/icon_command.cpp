/*
 * Maps BUILDICONDLG's radio buttons to icon sizes and colour counts both ways, and runs the dialog
 * that sets IconChoice. BuildIconCommand turns IconMode on before the dialog and off again when
 * the dialog does not end with 1, so icon mode stays on only after OK. The chosen button is turned
 * back into a size and colour count, and anything unexpected is clamped to 32 pixels or 16
 * colours.
 */
#include "shell/icon_command.h"

#include "formats/gif_animation.h"
#include "formats/ico.h"
#include "shell/selection.h"
#include "shell/shell_state.h"

namespace {

// The index order matches the button order, so the 16-colour row lists 64 before 48 and the
// 256-colour row does not.
constexpr int SixteenColourSizes[5] = {16, 32, 64, 48, 128};
constexpr int TwoFiftySixColourSizes[5] = {16, 32, 48, 64, 128};

} // namespace

int IconChoiceButton(int size, int colours)
{
    const int* sizes = colours == 256 ? TwoFiftySixColourSizes : SixteenColourSizes;
    const int first = colours == 256 ? IdIconFirstChoice + 5 : IdIconFirstChoice;
    for (int k = 0; k < 5; ++k)
        if (sizes[k] == size)
            return first + k;
    // An unknown size falls back to the row's second button; for example, size 20 with 256 colours
    // gives 155 + 1 = 156.
    return first + 1; // 32 pixels
}

void IconChoiceOfButton(int button, int& size, int& colours)
{
    if (button < IdIconFirstChoice || button > IdIconLastChoice)
        return;
    const int k = button - IdIconFirstChoice;
    colours = k < 5 ? 16 : 256;
    size = k < 5 ? SixteenColourSizes[k] : TwoFiftySixColourSizes[k - 5];
}

void BuildIconCommand(WindowHandle window)
{
    if (ZaapActive || (GifAnimation.Running && !GifAnimation.Paused))
        return;
    IconMode = true;
    int clicked = IconChoiceButton(IconChoice.Size, IconChoice.Colours);
    const DialogProcedure procedure = [&clicked](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            controls.SetChecked(clicked, true);
            return;
        }
        if (id >= IdIconFirstChoice && id <= IdIconLastChoice) {
            clicked = id;
        } else if (id == IDOK) {
            controls.End(1);
        } else if (id == IDCANCEL) {
            controls.End(0);
        }
    };
    if (ThePlatform().DialogBox(window, "BuildIconDlg", procedure) != 1) {
        IconMode = false;
        return;
    }
    int size = 32, colours = 16;
    IconChoiceOfButton(clicked, size, colours);
    IconChoice.Size = size == 16 || size == 32 || size == 48 || size == 64 || size == 128 ? size : 32;
    IconChoice.Colours = colours == 256 ? 256 : 16;
}
