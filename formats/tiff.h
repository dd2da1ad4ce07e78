// TIFF files (FileKind 6, names with ".TIF"): the two reader phases. There is no writer.
//
// The reader opens the file itself through libtiff; the load pipeline reads no FileBuffer
// for it.
#pragma once

#include <string>

#include "core/format_registry.h"
#include "platform/platform.h"

// Header phase: size, depth, Palette, FileTypeText and CommentText of the first image.
int ReadTiffHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);
// Pixel phase: every row, top first, through StoreImageRow.
int ReadTiffRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);
