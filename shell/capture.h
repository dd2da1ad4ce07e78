// Pictures from the screen and the clipboard, and the picture and texts to the clipboard.
//
// Capture: "&Visible Screen" (98) hides the viewer and takes the whole display, "Active
// Window" (97) takes the window in front, frame included, clipped to the screen. Paste
// (91) takes the picture the clipboard offers at any depth the desktop decodes; Copy (90)
// puts the picture on it. A captured or pasted picture is held at 24 bits, named
// "Capture", and replaces the kept Exif block of an earlier photo.
#pragma once

#include <string>

#include "platform/platform.h"

// Command 97 or 98.
void CaptureCommand(WindowHandle window, int command);
// Turns a rectangle of the screen into the current picture: 0, or -1 after a message.
int CaptureRectangle(WindowHandle window, PixelRect area);
// Command 90: 0, or -1 after "Error copying image to the clipboard!".
int CopyPictureToClipboard(WindowHandle window);
// Command 91: 0, or -1 after the clipboard's message.
int PastePictureFromClipboard(WindowHandle window);
// Puts a text on the clipboard (nothing for no text): 0, or -1 when the desktop refuses.
int CopyTextToClipboard(WindowHandle window, const std::string& text);

// Checks a picture from the desktop (sizes 1..65535, a known depth, rows within its bytes)
// and makes it the current picture at 24 bits. 0, or -1 with the picture in memory gone
// only when the checks passed and the memory could not be had.
int TakeDesktopPicture(WindowHandle window, const DesktopPicture& picture, const std::string& caption);
// True when the picture's sizes, depth and rows are consistent with its bytes.
bool DesktopPictureUsable(const DesktopPicture& picture);
