// The built-in opening picture VIEWER, shown in the window at start when no file is named
// (OpeningBitmap=default). It is drawn by code when first asked for: a lens over a dusk sky
// beside the program's name in block letters and a spectrum bar.
#pragma once

#include "platform/platform.h"

constexpr int OpeningBitmapWidth = 480;
constexpr int OpeningBitmapHeight = 240;

// The picture as a bottom-up 24-bit bitmap; it lives for the whole run.
BitmapView OpeningBitmap();
