// The desktop's screenshot service (the Screenshot interface of the desktop portal on the
// session bus), for desktops that do not let programs read the screen themselves (Wayland).
#pragma once

#include <QDBusConnection>
#include <QImage>

enum class PortalShot {
    Taken,       // the picture is in `image`
    Unavailable, // no service answers on the bus, or it refuses the program
    NoAnswer,    // the service took the request but gave no answer in time
    NoPicture,   // the service answered without a picture the program can read
    Cancelled,   // the user turned down the desktop's question
};

// Whether screen capture goes through the screenshot service: on Wayland, and wherever the
// environment setting QOB_SCREENSHOT_PORTAL=1 asks for it (a desktop whose own grab gives
// black pictures, or a check of this route without Wayland).
bool ScreenshotPortalWanted();

// Asks the screenshot service on `bus` for a picture of the whole screen without questions
// where the desktop allows, and waits up to `waitMs` milliseconds for its answer (the desktop
// may ask the user first); events other than the user's input are handled meanwhile. The
// picture file the service wrote for this request is removed once read; a file that was
// already there before the request is left alone.
PortalShot TakePortalScreenshot(const QDBusConnection& bus, int waitMs, QImage& image);
