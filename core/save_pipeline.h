// The save pipeline: the kind of the next save and the dispatch to the writers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// The kind of the next save, in FileKind numbers: 0 BMP, 2 GIF, 4 JPEG, 5 TGA, 8 ICO,
// 10 PNG, 11 TNS. 4 at start.
extern std::uint32_t SaveKind;

// Hands the CurrentImage to the writer of SaveKind. Returns the writer's result; a kind
// without a writer is reported and gives -1.
int WriteCurrentImage(WindowHandle window, const std::string& path);
