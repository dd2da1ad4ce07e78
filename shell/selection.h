// The mouse selection of the main window: the rectangle swept with the left button, shown
// inverted over the picture (with a crosshair at the pixel where a new sweep began) while
// it grows; the crop dialog that follows it (crop now, move or resize the rectangle,
// cancel); the crop's aspect ratio, the lossless crop of the JPEG file and the mosaic of
// a swept area.
//
// The rectangle is kept in client coordinates; it is converted to picture pixels by the
// ViewMode with the factors measured when a new sweep starts: '4' divides by 4, 'D' by 2,
// 'H' multiplies by 2, 'Q' by 4, 'N' keeps the numbers (these five after adding the scroll
// positions); 'F' multiplies by the picture's size over the screen's, 'B' by the picture's
// size over the size it is drawn at, measured from the corner where it is drawn, and every
// other mode by the picture's size over the client area's. Lengths are truncated, points
// go to the pixel they fall in.
#pragma once

#include "formats/jpeg_transform.h"
#include "ops/crop.h"
#include "platform/platform.h"

struct SelectionRecord {
    // Left, Top: where the sweep began (the anchor); Right, Bottom follow the pointer. Not
    // kept in order while sweeping.
    CropSelection Rectangle;
    int Mode = -1;            // -1 a new selection, 2 move, 3 resize (chosen in the crop dialog)
    CropSelection Saved;      // the rectangle when the dialog chose move or resize
    bool Grabbed = false;     // a move or resize press fell inside the saved rectangle
    int DragX = 0, DragY = 0; // the pointer's last place during a move or resize
    int Corner = 0;           // the corner a resize moves: 0 top left, 1 top right, 2 bottom left, 3 bottom right
    int PixelWidth = 0, PixelHeight = 0; // the size in picture pixels at the last release
    // Picture pixels per window pixel (fitted and full-screen modes), and where the picture
    // is drawn in the client area ('B'); measured when a new selection starts.
    double ScaleX = 1.0, ScaleY = 1.0;
    PixelRect PictureOnWindow;
    bool RectangleShown = false; // the rectangle is drawn inverted over the picture
    bool CrosshairShown = false;
    int CrosshairColumn = 0, CrosshairRow = 0;
};
extern SelectionRecord Selection;

// Modes switched on by other commands and ended when the crop dialog finishes: a square
// selection saved as an icon, and the crop made losslessly on the JPEG file.
extern bool IconMode;
extern bool LosslessCropMode;

// The left button pressed (`keepAnchor`: Shift held), the pointer moved, the button
// released. EndSelection returns the rectangle's size in window pixels.
void StartSelection(WindowHandle window, int x, int y, bool keepAnchor);
void MoveSelection(WindowHandle window, int x, int y);
ClientArea EndSelection(WindowHandle window, int x, int y);

// CROPMAINDLG on the finished selection, and what its answer asks for.
void CropSelectionDialog(WindowHandle window);
// Asked after a sweep while the mosaic waits for its area: the mosaic of the swept area.
void MosaicSelection(WindowHandle window);

// The rectangle in picture pixels as the crop takes it (its corner as a point, its size as
// a length) and as the mosaic takes it (both corners as points).
PictureArea SelectionCropArea(WindowHandle window, const CropSelection& rectangle);
PictureArea SelectionMosaicArea(WindowHandle window, const CropSelection& rectangle);

// Command 153 CROPOPTDLG, command 169 (the next crop is lossless), command 38 MOSAIC_DLG.
void CropAspectRatioCommand(WindowHandle window);
void LosslessCropCommand(WindowHandle window);
void MosaicCommand(WindowHandle window);

// A new picture is being loaded: the rectangle and crosshair drawn over the old one go (a
// move or resize chosen in the dialog still waits for its sweep).
void HideSelection(WindowHandle window);

// Back to the start: no selection, no mode (test fixtures, through ResetShellState).
void ResetSelectionState();
