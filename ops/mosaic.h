// The mosaic effect: the whole picture, or an area of it, painted in square cells of one
// colour each, the colour of the cell's first pixel.
#pragma once

#include <cstdint>

#include "ops/crop.h"
#include "platform/platform.h"

// The side of a cell in pixels (2 ... 255), kept for the run.
extern std::uint8_t MosaicCellSize;

// Paints cells of `cellSize` pixels over `area` (the whole picture when null), clipped to
// the picture. The cells are laid out from the area's bottom left corner on screen (its
// first stored row and first column); each takes the colour of its pixel there, and the
// cells at the right and top ends may be narrower or lower. Nothing happens on a
// 256-colour display. A snapshot is taken first. Returns 0 or -1 (reported).
int MosaicPicture(WindowHandle window, int cellSize, const PictureArea* area);
