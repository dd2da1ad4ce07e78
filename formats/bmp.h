// Windows and OS/2 bitmaps (FileKind 0, names with ".BMP" or ".RLE").
#pragma once

#include <string>

#include "core/format_registry.h"
#include "platform/platform.h"

int ReadBmpHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);
int ReadBmpPixels(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);
int WriteBmpFile(WindowHandle window, const std::string& path, const std::string& caption);
