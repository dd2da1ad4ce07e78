// The clipboard, the screen and the printer of the desktop backend.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

class QWidget;

bool QtClipboardHasPicture();
bool QtReadClipboardPicture(DesktopPicture& picture);
bool QtWriteClipboardPicture(const BitmapView& picture);
bool QtWriteClipboardText(const std::string& text);

// Handles events for a moment so that windows uncovered by the viewer repaint.
void QtLetWindowsRepaint();
PixelRect QtDisplayRectangle();
ActiveWindowKind QtActiveWindowPlace(QWidget* frame, PixelRect& place);
// Reads the screen: Qt's screen grab, or on Wayland (and wherever QOB_SCREENSHOT_PORTAL=1
// asks for it) the desktop's screenshot service.
ScreenGrab QtGrabScreen(const PixelRect& area, DesktopPicture& picture, std::string& failure);

// The system's print dialog; with no printer installed, a PDF file chosen by the user.
std::unique_ptr<PrintJob> QtChoosePrinter(QWidget* owner, const std::string& documentName);
// A job that prints into a PDF file.
std::unique_ptr<PrintJob> QtPdfPrintJob(const std::string& path, const std::string& documentName);
