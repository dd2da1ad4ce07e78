// Lossless JPEG transforms and crop: the DCT coefficients are moved by the library's
// transform (TurboJPEG), never decoded to pixels, and every marker is copied.
//
// A transform rewrites the file in place: the new stream goes into a temporary file
// created exclusively beside the original, and one rename replaces the original only when
// everything was written, so a failure never damages it. The file keeps its permissions
// and its last-write time.
#pragma once

#include <string>

#include "platform/platform.h"

// Commands of the "&Lossless JPEG Translations" menu.
enum : int {
    LosslessRotate90 = 156,
    LosslessRotate180 = 157,
    LosslessRotate270 = 158,
    LosslessFlipHorizontal = 159,
    LosslessFlipVertical = 160,
    LosslessTranspose = 166,
    LosslessTransverse = 167,
    LosslessNullTransform = 168,
};

// Rewrites the JPEG file at `path` with the transform of `command`, then loads it again.
// 0 or -1 (reported).
int LosslessTransform(WindowHandle window, int command, const std::string& path, const std::string& caption);

// The rewrite alone, without the load afterwards. 0 or -1 (reported).
int TransformJpegFile(WindowHandle window, int command, const std::string& path);

// A rectangle selected on screen, in window pixels.
struct CropSelection {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// Crops the JPEG file `inputPath` to the selection (window pixels, scrolled by the scroll
// positions, converted to picture pixels by the display mode `viewMode`; `fitScale` is the
// picture pixels per window pixel in the fitted modes 'I' and 'B') and writes the result to
// `outputPath`, which takes the input file's access and modification times. The region's
// top left corner moves to the block grid as the library's crop defines. 0 or -1
// (reported: "Lossless Crop failed in filename %s").
int LosslessCrop(WindowHandle window, const std::string& inputPath, const std::string& outputPath,
                 const std::string& caption, const CropSelection& selection, int verticalScroll,
                 int horizontalScroll, char viewMode, double fitScale);
