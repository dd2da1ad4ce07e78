// The live preview of the colour dialogs: a small copy of the picture (at most 220 x 177
// pixels, its proportions kept) sampled afresh and adjusted after every move of a scroll
// bar and shown in the dialog's picture control. The rotation dialog shows its background
// colour through it. The adjustment dialogs themselves and their commands are here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops/pixel_rows.h"
#include "platform/platform.h"

// The picture control of every dialog with a preview: a 220 x 177 area that shows the
// preview centred in it.
constexpr int PreviewControlId = 510;
constexpr int PreviewAreaWidth = 220;
constexpr int PreviewAreaHeight = 177;

struct PreviewBufferRecord {
    double Scale = 0;
    std::uint16_t Width = 0, Height = 0;
    std::vector<std::uint8_t> Pixels; // 24-bit rows bottom-up, 4-byte padded
    bool Active = false;
};
extern PreviewBufferRecord PreviewBuffer;

// Sizes the preview for the current picture and fills it white. A failure shows
// "Can't allocate memory for %ld pixels" with the caption and leaves no preview (the
// dialog works on without one). Returns 0 or -1.
int PreviewCreate(WindowHandle window, const std::string& caption);
// Nearest-pixel copy of the picture into the preview.
void PreviewSample();
// Every preview pixel one colour.
void PreviewFill(int red, int green, int blue);
// Shows the preview in the dialog's picture control.
void PreviewDraw(DialogControls& controls);
void PreviewRelease();
// The preview as rows for the adjustments.
PixelRows PreviewRows();

// The adjustment dialogs. Each applies its adjustment to the picture on OK (with the undo
// snapshot) and returns what the dialog ended with: 0, or for the gamma dialog 117 when
// "User Defined" was chosen.
int BrightnessDialog(WindowHandle window);
int ColourOffsetDialog(WindowHandle window);
int MonochromeDialog(WindowHandle window);
int HsvDialog(WindowHandle window);
int GammaDialog(WindowHandle window);
int GammaUserDialog(WindowHandle window);

// Command 1300: the gamma dialog, then the user curve's dialog when it was chosen.
void GammaCommand(WindowHandle window);

// No preview, and the adjustment settings back at their start (test fixtures).
void ResetPreviewState();
