// Windows icons (FileKind 8, ".ICO") and cursors (FileKind 7, ".CUR"): the first image of
// the file is read. Single-image icons are written (SaveKind 8).
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "core/format_registry.h"
#include "platform/platform.h"

// Header phases: the directory, the first image's header and its colour table. A file
// that starts with "BM" is a bitmap and is read as one. 0 or -1 after a reported failure.
int ReadIcoHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);
int ReadCurHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);

// Pixel phases: the XOR bitmap, bottom row first (a 1-bit cursor combines it with its AND
// mask). 0 or -1.
int ReadIcoRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);
int ReadCurRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);

// Decodes a PNG-compressed icon image held in memory into top-down red, green, blue,
// alpha rows. False when it is not a whole PNG stream, or either side is 0 or above
// `maxSide`.
bool DecodeIconPng(const std::uint8_t* data, std::size_t size, std::uint32_t maxSide, std::uint32_t& width,
                   std::uint32_t& height, std::vector<std::uint8_t>& rgba);
bool IsPngImage(const std::uint8_t* data, std::size_t size);

// Once a cursor is at 24 bits: with the CursorHotSpot setting on, its hot-spot pixel
// turns red (when it lies inside the picture).
void MarkHotSpot(WindowHandle window, LoadContext& load);

// The size and colours of the icons written; kept while the program runs.
struct IconChoiceRecord {
    int Size = 32;     // 16, 32, 48, 64 or 128 pixels square
    int Colours = 16;  // 16 or 256
};
extern IconChoiceRecord IconChoice;

// Replaces the CurrentImage by a side x side copy (nearest neighbour). 0 or -1.
int ScaleToSquare(WindowHandle window, int side);

// Writes the CurrentImage as a single-image icon of IconChoice's size and colours; the
// picture on screen becomes the scaled one. 0 or -1 after a reported failure.
int WriteIcon(WindowHandle window, const std::string& path, const std::string& caption);
