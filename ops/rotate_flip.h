// Flips and turns by right angles, built from three primitives that move bytes only:
// FlipVertical and FlipHorizontal work in place row by row, TransposePicture makes the
// picture with width and height exchanged. A 90-degree turn (clockwise on screen) is a
// transposition then a vertical flip, 270 a transposition then a horizontal flip, 180 both
// flips. Coordinates are those of the stored rows (bottom row first).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Exchanges stored row i with row Height-1-i.
int FlipVertical(WindowHandle window, const std::string& caption);
// Mirrors every row.
int FlipHorizontal(WindowHandle window, const std::string& caption);
// New width = old height, new height = old width, new pixel (x, y) = old pixel (y, x).
// A failure keeps the picture and returns -1.
int TransposePicture(WindowHandle window);

// A right-angle turn: '9' 90, '8' 180, '7' 270 degrees clockwise. A turn stops after a
// failed transposition. Returns 0 or -1.
int TurnPicture(WindowHandle window, char turn, const std::string& caption);

// The free rotation's settings, kept for the run: the angle and the background colour.
struct RotationSettingsRecord {
    double Angle = 0.0;
    std::int16_t BackgroundRed = 128, BackgroundGreen = 128, BackgroundBlue = 128;
};
extern RotationSettingsRecord RotationSettings;

// Six hexadecimal digits RRGGBB written by Get Pixel Colour and read by the rotation dialog.
extern std::string PickedColourText;
