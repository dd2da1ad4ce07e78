// Pixel comparison of a loaded picture with a reference rendering of the same file: the
// suite's own PNG rendering, or ImageMagick's decoding to PPM when the suite has none.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "core/current_image.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/reference_image.h"

namespace corpus_pixels {

constexpr const char* ImageMagick = "/usr/bin/convert";

inline bool HaveImageMagick()
{
    return std::filesystem::exists(ImageMagick);
}

// Decodes `input` with ImageMagick into a PPM at `ppm`; false when that fails.
inline bool ConvertToPpm(const std::string& input, const std::string& ppm, ReferenceImage& out)
{
    const std::string command =
        std::string(ImageMagick) + " '" + input + "[0]' -auto-orient -strip -depth 8 ppm:'" + ppm + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && ReadReferencePnm(ppm, out);
}

// A PNG rendering's red, green and blue samples as stored, its alpha dropped (the readers
// here drop alpha too).
inline bool ReadReferenceIgnoringAlpha(const std::string& path, ReferenceImage& out)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    out.Width = image.width;
    out.Height = image.height;
    out.Rgb.resize(rgba.size() / 4 * 3);
    for (std::size_t k = 0; k < rgba.size() / 4; ++k)
        std::memcpy(&out.Rgb[3 * k], &rgba[4 * k], 3);
    return true;
}

// Compares the 24-bit CurrentImage with `reference`; each sample may differ by `tolerance`.
// Reports the first difference.
inline ::testing::AssertionResult SamePixels(const ReferenceImage& reference, int tolerance)
{
    const std::vector<std::uint8_t> rgb = CurrentImageRgb();
    if (CurrentImage.Width != reference.Width || CurrentImage.Height != reference.Height)
        return ::testing::AssertionFailure() << "size " << CurrentImage.Width << "x" << CurrentImage.Height
                                             << ", reference " << reference.Width << "x" << reference.Height;
    if (rgb.size() != reference.Rgb.size())
        return ::testing::AssertionFailure() << "picture is not 24-bit";
    for (std::size_t k = 0; k < rgb.size() / 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(rgb[3 * k + c]) - int(reference.Rgb[3 * k + c])) > tolerance)
                return ::testing::AssertionFailure()
                       << "pixel (" << k % reference.Width << ", " << k / reference.Width << ") sample " << c
                       << ": " << int(rgb[3 * k + c]) << ", reference " << int(reference.Rgb[3 * k + c]);
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace corpus_pixels
