// Scaling the whole picture by a width and a height scale, by the nearest pixel or by
// blending neighbours with integer percentage weights, and the Resize Image dialog.
#pragma once

#include "platform/platform.h"

struct ResizeSettingsRecord {
    double WidthScale = 1.0;
    double HeightScale = 1.0;
    bool Interpolate = true;
    bool MaintainAspect = true;
};
// Kept for the run and shared by the dialog and the batch run.
extern ResizeSettingsRecord ResizeSettings;

// Scales the current picture: new width trunc(width x widthScale), new height
// trunc(height x ResizeSettings.HeightScale). Takes an undo snapshot first. Returns 0 (also
// when nothing is to be done: a negative scale, or both exactly 1) or -1 with the picture
// kept (no memory, or a new width or height outside 1 ... 65535).
int ResizeImage(WindowHandle window, double widthScale);

// The bounds a scale typed in the dialog or given to Resize= gets: above 10 it is 10, at
// 0.01 or below it is 0.1.
double BoundResizeScale(double scale);

// The Resize Image dialog: returns IDOK (the settings hold the scales) or 0.
int ResizeDialog(WindowHandle window);
void AnswerResizeDialog(DialogControls& controls, DialogEvent event, int id);

// Command 120: the dialog, then the resize; "Resize failed!" on failure. Returns 0 when
// the picture was resized (the caller shows it again), 1 when cancelled, -1 on failure.
int ResizeCommand(WindowHandle window);

// The settings back to their start (test fixtures).
void ResetResizeState();
