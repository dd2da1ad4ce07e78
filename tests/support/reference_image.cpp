/*
 * Loads reference images into ReferenceImage as 8-bit top-down RGB. PNG files go through libpng's
 * simplified API, with alpha composed over a background colour. Binary PPM and PGM files are read
 * directly, and each grey sample is copied into all three channels. The PNG reader sets the size
 * before decoding, so `out` can hold a size even when it returns false.
 */
#include "tests/support/reference_image.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <png.h>

bool ReadReferencePng(const std::string& path, ReferenceImage& out, std::uint32_t background)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    // The colour is split from 0xRRGGBB, keeping the low byte of each shift: 0xFF8001 gives red
    // 255, green 128 and blue 1.
    png_color colour{static_cast<png_byte>(background >> 16), static_cast<png_byte>(background >> 8),
                     static_cast<png_byte>(background)};
    out.Width = image.width;
    out.Height = image.height;
    out.Rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, &colour, out.Rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool ReadReferencePnm(const std::string& path, ReferenceImage& out)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Skips the single whitespace byte that ends the header, so the pixel data starts right after
    // it.
    in.get();
    if (!in || (magic != "P6" && magic != "P5") || maxValue != 255)
        return false;
    const std::size_t samples = magic == "P6" ? 3 : 1;
    // For P6 there are three bytes per pixel and for P5 one; a file shorter than this fails the
    // read below.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(width) * height * samples);
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    if (!in)
        return false;
    out.Width = width;
    out.Height = height;
    if (samples == 3) {
        out.Rgb = std::move(raw);
    } else {
        out.Rgb.resize(raw.size() * 3);
        for (std::size_t k = 0; k < raw.size(); ++k)
            out.Rgb[3 * k] = out.Rgb[3 * k + 1] = out.Rgb[3 * k + 2] = raw[k];
    }
    return true;
}
