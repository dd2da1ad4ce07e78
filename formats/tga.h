// Truevision Targa pictures (FileKind and SaveKind 5, names with ".TGA").
#pragma once

#include <string>

#include "core/format_registry.h"
#include "platform/platform.h"

// The header phase: checks the 18-byte header, skips the ID field, reads the colour map
// into the Palette and leaves ReadPos at the first pixel byte. 0 or -1.
int ReadTgaHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);

// The pixel phase: decodes each stored row and stores it at its place from the top. 0 or -1.
int ReadTgaRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);

// Saves the CurrentImage as an uncompressed TGA: 24-bit true colour, or at OutputDepth
// 1, 4 or 8 a colour-mapped file of one index byte a pixel. 0 or -1.
int WriteTga(WindowHandle window, const std::string& path, const std::string& caption);
