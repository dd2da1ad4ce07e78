// PNG files (FileKind 10, names with ".PNG"): the two reader phases and the writer.
//
// The reader opens the file itself; the load pipeline reads no FileBuffer for it.
#pragma once

#include <string>

#include "core/format_registry.h"
#include "platform/platform.h"

// Header phase: size, depth, FileTypeText and Palette of the CurrentImage.
int ReadPngHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);
// Pixel phase: every row through StoreImageRow, then the CommentText.
int ReadPngRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);
// Writes the CurrentImage (SaveKind 10, caption "PNG Viewer").
int WritePng(WindowHandle window, const std::string& path, const std::string& caption);
