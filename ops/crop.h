// Cropping the picture to a rectangle of its pixels.
#pragma once

#include "platform/platform.h"

// A rectangle of picture pixels, rows counted from the top of the picture as it is shown;
// Right and Bottom are exclusive. It may reach outside the picture.
struct PictureArea {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const PictureArea&) const = default;
};

// `area` intersected with the picture of `width` x `height` (empty when they do not meet).
PictureArea IntersectWithPicture(const PictureArea& area, int width, int height);

// Crops the picture to `area` intersected with the picture. A snapshot is taken first, a
// picture below 24 bits is promoted ("Setting Up 24 Bit Image for Crop"), the new pixel
// memory is had before the old is let go (a failure keeps the picture: "Can't allocate
// memory for %ld pixels", caption "Resizing Image"), the title shows "Cropping Image: %d%%"
// while rows are copied and then the picture's title with its new size. Returns 0 when the
// picture was cropped, 1 when the intersection is empty (nothing changes), -1 on failure.
int CropPicture(WindowHandle window, const PictureArea& area);
