// 24-bit BMP files made in memory for tests: each pixel from a colour function.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// A bottom-up 24-bit BMP; `colour(x, y)` (y from the top) gives 0xRRGGBB.
inline std::vector<std::uint8_t> MakeBmpFile(std::uint32_t width, std::uint32_t height,
                                             const std::function<std::uint32_t(int, int)>& colour)
{
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> file(54 + std::size_t{stride} * height, 0);
    auto put = [&file](std::size_t at, std::uint32_t value, int bytes) {
        for (int k = 0; k < bytes; ++k)
            file[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<std::uint32_t>(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t c = colour(static_cast<int>(x), static_cast<int>(height - 1 - y));
            std::uint8_t* pixel = file.data() + 54 + y * stride + x * 3;
            pixel[0] = static_cast<std::uint8_t>(c);
            pixel[1] = static_cast<std::uint8_t>(c >> 8);
            pixel[2] = static_cast<std::uint8_t>(c >> 16);
        }
    return file;
}
