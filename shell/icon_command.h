// Build an Icon (command 140): the icon's size and colours are chosen in BUILDICONDLG,
// then the crop feature's icon mode sweeps a square, crops to it and saves it as an icon.
#pragma once

#include "platform/platform.h"

// BUILDICONDLG's radio buttons: 150-154 are 16, 32, 64, 48 and 128 pixels with 16
// colours; 155-159 are 16, 32, 48, 64 and 128 pixels with 256 colours.
constexpr int IdIconFirstChoice = 150;
constexpr int IdIconLastChoice = 159;

// The button of a size and colour count, and the choice a button stands for.
int IconChoiceButton(int size, int colours);
void IconChoiceOfButton(int button, int& size, int& colours);

// Command 140. Ignored while the ZAAP link is active or an animation plays unpaused.
void BuildIconCommand(WindowHandle window);
