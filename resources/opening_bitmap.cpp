/*
 * Draws the opening picture once into a static canvas and hands out a view of it. The layers go in
 * a fixed order: sky gradient and stars, then the lens, then the name and spectrum bar, each
 * overwriting what lies beneath. The lens highlights read back the pixels that the lens pass drew.
 * Canvas keeps bottom-up rows of blue, green and red bytes and drops writes that fall outside it.
 */
#include "resources/opening_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// 480 * 3 = 1440 is divisible by 4, so rows need no padding bytes.
constexpr int Stride = OpeningBitmapWidth * 3; // 1440: already a multiple of 4

struct Colour {
    int Red, Green, Blue;
};

// Straight blend with t held to 0..1 and each channel rounded to the nearest value; for example,
// red 0 to 255 at t = 0.5 gives 127.5 + 0.5, which truncates to 128.
Colour Mix(Colour a, Colour b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {static_cast<int>(a.Red + (b.Red - a.Red) * t + 0.5), static_cast<int>(a.Green + (b.Green - a.Green) * t + 0.5),
            static_cast<int>(a.Blue + (b.Blue - a.Blue) * t + 0.5)};
}

// A hue from 0 (red) round to 1 (red again) at full saturation.
Colour Hue(double h)
{
    // Keeps only the fraction of h and scales it to six sectors. For example, h = 0.64 gives 3.84:
    // sector 3, f = 0.84, up = 214, down = 41, so the colour is {0, 41, 255}.
    h = (h - std::floor(h)) * 6.0;
    const int sector = static_cast<int>(h);
    const double f = h - sector;
    const int up = static_cast<int>(255 * f + 0.5), down = 255 - up;
    switch (sector) {
    case 0: return {255, up, 0};
    case 1: return {down, 255, 0};
    case 2: return {0, 255, up};
    case 3: return {0, down, 255};
    case 4: return {up, 0, 255};
    default: return {255, 0, down};
    }
}

// Block letters five cells wide and seven high, drawn for this picture.
struct Glyph {
    char Letter;
    const char* Rows[7];
};
// Only the letters of the drawn name are needed; '#' marks a filled cell.
constexpr Glyph Glyphs[] = {
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
};

class Canvas {
public:
    // The vector starts zeroed, so any pixel that is never drawn stays black.
    Canvas() : bits_(static_cast<std::size_t>(Stride) * OpeningBitmapHeight) {}

    // (x, y) with y counted from the top.
    void Put(int x, int y, Colour c)
    {
        // Clipping here lets Block and the star neighbours run over the edges.
        if (x < 0 || y < 0 || x >= OpeningBitmapWidth || y >= OpeningBitmapHeight)
            return;
        // Rows are stored bottom-up, so y from the top maps to storage row Height - 1 - y.
        std::uint8_t* pixel = bits_.data() + static_cast<std::size_t>(OpeningBitmapHeight - 1 - y) * Stride + 3 * x;
        pixel[0] = static_cast<std::uint8_t>(std::clamp(c.Blue, 0, 255));
        pixel[1] = static_cast<std::uint8_t>(std::clamp(c.Green, 0, 255));
        pixel[2] = static_cast<std::uint8_t>(std::clamp(c.Red, 0, 255));
    }
    // Has no bounds check, so callers must pass coordinates inside the canvas.
    Colour Get(int x, int y) const
    {
        const std::uint8_t* pixel =
            bits_.data() + static_cast<std::size_t>(OpeningBitmapHeight - 1 - y) * Stride + 3 * x;
        return {pixel[2], pixel[1], pixel[0]};
    }
    void Block(int left, int top, int width, int height, Colour c)
    {
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                Put(x, y, c);
    }
    const std::uint8_t* Data() const { return bits_.data(); }

private:
    std::vector<std::uint8_t> bits_;
};

void DrawSky(Canvas& canvas)
{
    const Colour top{14, 20, 58}, middle{74, 48, 112}, bottom{236, 134, 84};
    for (int y = 0; y < OpeningBitmapHeight; ++y) {
        // Two stops: top to middle over the first 60% of rows, then middle to bottom. At y = 143,
        // t is about 0.598, which is still almost all middle.
        const double t = static_cast<double>(y) / (OpeningBitmapHeight - 1);
        const Colour row = t < 0.6 ? Mix(top, middle, t / 0.6) : Mix(middle, bottom, (t - 0.6) / 0.4);
        for (int x = 0; x < OpeningBitmapWidth; ++x)
            canvas.Put(x, y, row);
    }
    // A few fixed stars in the upper sky.
    static constexpr int Stars[][2] = {{260, 18}, {300, 40}, {352, 12}, {410, 30}, {446, 54}, {236, 62},
                                       {384, 70}, {462, 16}, {212, 24}, {330, 58}};
    for (const auto& star : Stars) {
        canvas.Put(star[0], star[1], {255, 250, 220});
        canvas.Put(star[0] + 1, star[1], {170, 170, 190});
        canvas.Put(star[0], star[1] + 1, {170, 170, 190});
    }
}

// A lens: a silver barrel, coloured coated rings and a dark pupil with two highlights.
void DrawLens(Canvas& canvas)
{
    // The disc has centre (112, 120) and radius 96, so it spans x 16..208 and y 24..216, inside
    // the loop bounds. The rings by radius are: barrel above 84, a dark rim from 80 to 84, coated
    // glass from 36 to 80, and the pupil inside.
    const double cx = 112, cy = 120;
    for (int y = 20; y < 220; ++y) {
        for (int x = 12; x < 212; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r > 96)
                continue;
            Colour c;
            if (r > 84) {
                // The barrel, lit from the upper left.
                const double light = 0.5 - 0.5 * (dx + dy) / (r + 1e-9);
                c = Mix({90, 94, 108}, {236, 238, 244}, light);
            } else if (r > 80) {
                c = {20, 20, 26};
            } else if (r > 36) {
                // Coated glass: the hue sways with the angle (with no seam), darker inward.
                const double angle = std::atan2(dy, dx);
                // sin(2 * angle) has the same value at -pi and pi, so the jump in atan2 leaves no
                // seam; the hue stays within 0.48..0.80.
                const Colour coat = Hue(0.64 + 0.16 * std::sin(2 * angle + 0.8));
                // The weight runs from 0 at r = 36 to 0.8 at r = 80.
                c = Mix({10, 12, 30}, coat, (r - 36) / 44 * 0.8);
            } else {
                c = Mix({0, 0, 6}, {26, 30, 60}, r / 36);
            }
            canvas.Put(x, y, c);
        }
    }
    // Highlights on the glass.
    for (int y = 0; y < OpeningBitmapHeight; ++y)
        for (int x = 0; x < OpeningBitmapWidth; ++x) {
            // The two highlights sit at (86, 90) with radius 12, fading from 0.75 at the centre to
            // 0.25 at the edge, and at (130, 142) with radius 5 at a flat 0.5. Where both apply,
            // the larger one decides.
            const double d1 = std::hypot(x - (cx - 26), y - (cy - 30));
            const double d2 = std::hypot(x - (cx + 18), y - (cy + 22));
            if (d1 < 12 || d2 < 5) {
                const Colour c = canvas.Get(x, y);
                canvas.Put(x, y, Mix(c, {255, 255, 255}, d1 < 12 ? 0.75 - d1 / 24 : 0.5));
            }
        }
}

void DrawName(Canvas& canvas)
{
    const char* name = "QUOBRIX";
    // Advance is 31 pixels, a 25-pixel letter plus a 6-pixel gap, so letter k starts at x = 232 +
    // 31k.
    constexpr int Cell = 5, Left = 232, Top = 76, Advance = 6 * Cell + 1;
    for (int k = 0; name[k]; ++k) {
        const Glyph* glyph = nullptr;
        for (const Glyph& g : Glyphs)
            if (g.Letter == name[k])
                glyph = &g;
        // A letter missing from Glyphs is skipped, but its place is still left empty because k
        // still advances.
        if (!glyph)
            continue;
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column) {
                if (glyph->Rows[row][column] != '#')
                    continue;
                const int x = Left + k * Advance + column * Cell, y = Top + row * Cell;
                // The shadow goes down first, offset by 2, so the face covers all of it except a
                // 2-pixel edge below and to the right.
                canvas.Block(x + 2, y + 2, Cell, Cell, {8, 8, 20}); // shadow
                const Colour face = Mix({255, 246, 214}, {255, 196, 120}, row / 6.0);
                canvas.Block(x, y, Cell, Cell, face);
            }
    }
    // The spectrum bar under the name.
    for (int x = Left; x < Left + 7 * Advance - 1; ++x) {
        const Colour c = Hue(static_cast<double>(x - Left) / (7 * Advance));
        for (int y = Top + 7 * Cell + 14; y < Top + 7 * Cell + 22; ++y)
            canvas.Put(x, y, c);
    }
}

} // namespace

BitmapView OpeningBitmap()
{
    // A function-local static is built once, on the first call, even when several threads call at
    // once.
    static const Canvas canvas = [] {
        Canvas c;
        DrawSky(c);
        DrawLens(c);
        DrawName(c);
        return c;
    }();
    // The view points into the static canvas, so it stays valid for the whole run.
    return {canvas.Data(), OpeningBitmapWidth, OpeningBitmapHeight, Stride};
}
