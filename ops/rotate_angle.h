// Rotation by any angle onto the background colour, with bilinear blending by integer
// percentage weights, and the Rotation By Any Angle dialog with its background colour
// swatch. The angle and the colour are RotationSettings (ops/rotate_flip.h).
#pragma once

#include <string>

#include "platform/platform.h"

// Turns the current picture clockwise by RotationSettings.Angle. Returns 0 when done or
// when there is nothing to do (0 or 360 degrees), 9, 8 or 7 for exactly 90, 180 or 270
// degrees (the caller runs the exact turn), or -1 with the picture kept.
int RotateByAngle(WindowHandle window);

// The dialog: ends with 1 (OK: angle and background stored), 5 (Get Colour: the angle
// stored) or 0 (cancelled).
int RotateDialog(WindowHandle window);

// Reads RRGGBB as the dialog does: each pair is 16 x first + second, a character that is
// no hexadecimal digit counting as -1.
void ReadColourText(const std::string& text, int& red, int& green, int& blue);

// The angle as typed, brought into 0 ... 360: above 360 it is 360, from -360 to below 0
// it has 360 added, below -360 it is 0.
double NormaliseAngle(double angle);
