// ZSoft paintbrush pictures (FileKind 3, names with ".PCX"): read only.
#pragma once

#include <string>

#include "core/format_registry.h"
#include "platform/platform.h"

// The header phase: checks the 128-byte header, sets the picture's size, depth and
// Palette, and leaves ReadPos at byte 128. 0 or -1 after a reported failure.
int ReadPcxHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);

// The pixel phase: decodes every line and stores it, top row first. 0 or -1.
int ReadPcxRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);
