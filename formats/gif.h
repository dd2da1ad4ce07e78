// GIF files (FileKind 2, names with ".GIF"): "GIF87a" and "GIF89a", still or animated.
//
// ReadGifHeader is the header phase of the load pipeline; with animation off the pixel
// phase (ReadGifPixels) decodes the first image, placed at the top left of the logical
// screen, row by row into StoreImageRow. With animation on the header phase decodes every
// image into the frame store of formats/gif_animation.h and the pipeline starts playback.
// WriteGif saves the picture as a single-image GIF89a file (formats/gif_writer.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "core/format_registry.h"
#include "platform/platform.h"

struct ReducedDib;

int ReadGifHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);

// The still pixel phase: the first image decoded over the logical screen.
int ReadGifPixels(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);

// Saves the CurrentImage, reduced to OutputDepth (at most 8) colours. 1 or -1.
int WriteGif(WindowHandle window, const std::string& path, const std::string& caption);

// Writes an already reduced picture (depth 1, 4 or 8) as the GIF file `path`. 1 or -1;
// each failure has been reported.
int WriteReducedGif(WindowHandle window, const std::string& path, const std::string& caption,
                    const ReducedDib& reduced);

// The credit written into the comment extension of every GIF file saved.
extern const char* const GifCreditText;

// Tests only: when positive, the n-th table of a picture coded by two threads is taken
// as holding a string without a slot, so that the rest is coded by one thread from there.
extern int GifCodingTableFails;

// Tests only: when set, the two-thread coder looks for free slots without the
// processor's 256-bit vectors, as on a processor that has none.
extern bool GifNarrowSlotLooks;
