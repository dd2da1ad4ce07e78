// Colour adjustments: each is a function of the pixel alone, run over a range of rows of
// 24-bit pixels, so that the same code changes the picture and the dialogs' preview copy.
// The picture-level forms take the undo snapshot (where the adjustment owns it), bring
// the picture to 24 bits and split a large picture's rows between the cores.
#pragma once

#include <array>
#include <cstdint>

#include "ops/pixel_rows.h"
#include "platform/platform.h"

using ByteTable = std::array<std::uint8_t, 256>;

// Row-range forms: rows [first, end) of `rows`.
void NegativeRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end);
void GreyscaleRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end);
void MonochromeRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end, int level);
// code 45 exchanges red and blue, 46 red and green, 47 green and blue, 48 rotates
// (red <- blue, green <- red, blue <- green).
void SwapChannelRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end, int code);
void AdjustChannelRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end, int red, int green, int blue);
// Each byte whose channel is on becomes table[byte].
void TableRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end, const ByteTable& table, bool red,
               bool green, bool blue);
// Hue shift in percent, saturation and value factors in percent. `rowDone` (may be null)
// is told of each row started, for the progress title.
void HlsRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end, int hue, int saturation, int value,
             void (*rowDone)(void* context, std::uint32_t row) = nullptr, void* context = nullptr);

// The contrast curve: k = e^(0.0125 c), T[i] = clamp(trunc(k (i - 127)) + 127, 0, 255).
ByteTable ContrastTable(int contrast);

struct GammaSettingsRecord {
    char Function = 'P';          // 'S' sin, 'T' tan, 'P' power, 's' sin 2, 'u' user curve
    int Power = 100;              // 0 ... 300, 100 no change
    bool Red = true, Green = true, Blue = true;
    std::array<int, 17> UserCurve{0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 255};
};
extern GammaSettingsRecord GammaSettings;
// The table of the settings' function.
ByteTable GammaTable(const GammaSettingsRecord& settings);

// The monochrome level kept for the run (0 ... 255).
extern int MonochromeLevel;

// On the picture. Those that own their snapshot take it; the others (offsets, contrast,
// HSV) are called by their dialogs after the dialog's snapshot. Each returns 0, or -1 when
// there is no picture or it cannot be brought to 24 bits.
int MakeNegative(WindowHandle window);
int MakeGreyscale(WindowHandle window);
int SwapChannels(WindowHandle window, int code);
int MakeMonochrome(WindowHandle window, int level);
int AdjustChannels(WindowHandle window, int red, int green, int blue);
int ApplyContrast(WindowHandle window, int contrast);
int AdjustHls(WindowHandle window, int hue, int saturation, int value);
int ApplyGamma(WindowHandle window, const GammaSettingsRecord& settings);

// The settings back to their start (test fixtures).
void ResetColourAdjustState();
