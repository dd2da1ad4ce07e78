// Animated cursors (FileKind 9, ".ANI"): a RIFF file of form ACON whose icon chunks and
// step tables become frames of the animation frame store, played by the animation player
// or, with animation off, shown as the first step's still picture.
#pragma once

#include <string>

#include "core/format_registry.h"
#include "platform/platform.h"

// The header phase: reads every chunk and stores one 24-bit frame per animation step (at
// most MaxGifFrames). 0, or -1 after "Could not open Animated Cursor file: %s".
int ReadAniHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);

// The pixel phase with animation off: the first step's frame becomes the picture and the
// frames are released. 0 or -1.
int ReadAniRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);
