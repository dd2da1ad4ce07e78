// The file-manager link on screen: its commands (52 start and stop, 152 the path and
// background dialog), the poll tick (timer 5), the picture or status text fitted into the
// ZBar rectangle, and its end when the window closes.
#pragma once

#include <string>

#include "platform/platform.h"

void ZaapCommand(WindowHandle window);
void ZTreePathCommand(WindowHandle window);
void ZaapTick(WindowHandle window);
void ZaapTimerError(WindowHandle window);
void ShowZaapPicture(WindowHandle window, const std::string& path);
void ZaapPaint(WindowHandle window, PaintSurface& surface);
void ZaapClose(WindowHandle window);
// The window was moved or sized to `place` (frame included): while the link runs, the ZBar
// rectangle becomes the window's client area there, kept in QOB.DAT when the link stops.
void ZaapWindowMoved(WindowHandle window, const PixelRect& place);

// The picture's size and offset when fitted into a W x H rectangle.
struct ZaapFit {
    int Width = 0;
    int Height = 0;
    int Left = 0;
    int Top = 0;
};
ZaapFit FitIntoZBar(int pictureWidth, int pictureHeight, int width, int height);

// The text shown for a status other than 'F' (with its two leading line feeds); `name` is
// the file's name part, `listFile` whether it is a list file.
std::string ZaapStatusText(char status, const std::string& name, bool listFile, const std::string& errorText);
