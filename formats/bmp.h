// Windows and OS/2 bitmaps (FileKind 0, names with ".BMP" or ".RLE").
#pragma once

#include <string>

#include "platform/platform.h"

int ReadBmpHeader(WindowHandle window, const std::string& path, const std::string& caption);
int ReadBmpPixels(WindowHandle window, const std::string& path, const std::string& caption);
int WriteBmpFile(WindowHandle window, const std::string& path, const std::string& caption);
