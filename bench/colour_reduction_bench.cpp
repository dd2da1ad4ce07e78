// Colour reduction of two 1600 x 1200 photo-like pictures to 256 colours with each
// method: the time of QuantiseImage, and the PSNR of the result against the original,
// plain and after a 3 x 3 box blur of both (the blur credits dithering that averages out
// to the right colour). The "smooth" picture is a landscape with light grain; the
// "grainy" one is a plasma under strong noise, as a camera photo with fine grain is,
// which occupies several times more 6-5-5 cells (the optimal mapper's starting clusters).
//
// The same program serves the side-by-side scripts colour_reduction_peers.sh and
// speed_peers.sh (PICTURE is smooth or grainy, smooth when left out):
//   colour_reduction_bench --write-ppm PATH [PICTURE]  writes the picture as a binary PPM
//   colour_reduction_bench --write-bmp PATH [PICTURE]  writes it as a 24-bit BMP
//   colour_reduction_bench --cells [PICTURE]   prints its count of occupied 6-5-5 cells
//   colour_reduction_bench --psnr A.ppm B.ppm  prints the two PSNR figures of B against A
//   colour_reduction_bench --table [PICTURE]   times each method on each picture, or on
//                                              the one named (best of three runs, wall and
//                                              processor time) and prints a table row
//   colour_reduction_bench --once METHOD [PICTURE]  one reduction with method '1', '2' or
//                                              '3' (for profilers)
// Any other arguments go to Google Benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/current_image.h"
#include "ops/colour_reduction.h"
#include "platform/headless/headless_platform.h"

namespace {

constexpr std::uint32_t PhotoWidth = 1600;
constexpr std::uint32_t PhotoHeight = 1200;

struct RgbPicture {
    std::uint32_t Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgb; // top-down rows, red, green, blue
};

std::uint32_t Hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// A landscape: sky and sun gradients, hills with a grass texture, a house with hard
// edges, a lake with ripples, a row of shaded balloons of every hue, and film grain.
// Deterministic: only integer hashing and libm functions of fixed arguments.
RgbPicture MakeSyntheticPhoto(std::uint32_t width, std::uint32_t height)
{
    RgbPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
            double r = 90 + 100 * fy + 20 * std::sin(fx * 3.0), g = 140 + 80 * fy, b = 230 - 60 * fy;
            const double horizon = 0.55 + 0.08 * std::sin(fx * 7.0) + 0.04 * std::sin(fx * 17.0 + 1.0);
            if (fy > horizon) {
                const double t = (fy - horizon) / (1 - horizon);
                r = 60 + 90 * t + 30 * std::sin(fx * 40) * t;
                g = 110 + 40 * t - 30 * fx;
                b = 40 + 30 * t;
            }
            const double sx = fx - 0.75, sy = (fy - 0.22) * 0.75;
            const double sun = std::sqrt(sx * sx + sy * sy);
            if (sun < 0.09) {
                const double t = sun / 0.09;
                r = 255 - 20 * t;
                g = 230 - 60 * t;
                b = 150 - 80 * t;
            } else if (sun < 0.2) {
                const double t = (0.2 - sun) / 0.11;
                r += 60 * t * t;
                g += 40 * t * t;
            }
            const bool house = fx > 0.15 && fx < 0.38 && fy > 0.48 && fy < 0.8;
            if (house) {
                const double t = (fx - 0.15) / 0.23;
                r = 170 - 50 * t + 10 * std::sin(fy * 200);
                g = 50 + 20 * t;
                b = 40 + 15 * fy;
                if (fx > 0.22 && fx < 0.3 && fy > 0.55 && fy < 0.65) {
                    r = 200 + 40 * fy;
                    g = 200 + 30 * fx;
                    b = 120 + 60 * fy;
                }
            }
            if (fy <= 0.48 && fy > 0.36 && std::fabs(fx - 0.265) < (fy - 0.36) * 1.1) {
                r = 80 + 40 * fy;
                g = 60;
                b = 70 + 50 * fx;
            }
            const bool lake = fy > 0.82 && fx > 0.45 && fx < 0.95;
            if (lake) {
                const double t = (fy - 0.82) / 0.18;
                r = 40 + 50 * t;
                g = 90 + 60 * t + 15 * std::sin(fy * 300);
                b = 150 + 70 * t;
            }
            for (int k = 0; k < 12; ++k) {
                const double cx = 0.05 + 0.08 * k, cy = 0.12 + 0.05 * std::sin(k * 1.7);
                const double dx = fx - cx, dy = (fy - cy) * 0.75;
                if (std::sqrt(dx * dx + dy * dy) >= 0.035)
                    continue;
                const double hue = k / 12.0 * 6.0;
                const int sector = static_cast<int>(hue);
                const double part = hue - sector;
                const double wheel[6][3] = {{1, part, 0}, {1 - part, 1, 0}, {0, 1, part},
                                            {0, 1 - part, 1}, {part, 0, 1}, {1, 0, 1 - part}};
                const double lx = dx + 0.012, ly = dy + 0.012;
                const double shade = std::clamp(1.0 - std::sqrt(lx * lx + ly * ly) / 0.06, 0.15, 1.0);
                r = 30 + 210 * wheel[sector][0] * shade + 25 * shade;
                g = 30 + 210 * wheel[sector][1] * shade + 25 * shade;
                b = 30 + 210 * wheel[sector][2] * shade + 25 * shade;
            }
            if (fy > horizon && !lake && !house) {
                const std::uint32_t q = Hash((y / 3) * 977 + (x / 2) * 131 + 7);
                const double texture = (static_cast<int>(q & 63) - 32) * 0.7;
                r += texture * 0.6;
                g += texture;
                b += texture * 0.3;
            }
            // Grain: a triangular distribution per component.
            const std::uint32_t h = Hash(y * width + x);
            const int n0 = static_cast<int>(h & 15) + static_cast<int>((h >> 4) & 15) - 15;
            const int n1 = static_cast<int>((h >> 8) & 15) + static_cast<int>((h >> 12) & 15) - 15;
            const int n2 = static_cast<int>((h >> 16) & 15) + static_cast<int>((h >> 20) & 15) - 15;
            const double value[3] = {r + n0 * 0.6, g + n1 * 0.6, b + n2 * 0.6};
            std::uint8_t* out = picture.Rgb.data() + (std::size_t{y} * width + x) * 3;
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(value[k])), 0, 255));
        }
    }
    return picture;
}

// A plasma of crossing sine waves in each component under strong triangular noise (up to
// about 9 levels each way): about 23,700 occupied 6-5-5 cells at 1600 x 1200.
RgbPicture MakeGrainyPhoto(std::uint32_t width, std::uint32_t height)
{
    RgbPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
            const double r = 128 + 70 * std::sin(fx * 6.1 + 2.3 * std::sin(fy * 4.7)) + 40 * std::sin((fx + fy) * 11.3);
            const double g = 120 + 80 * std::sin(fy * 5.3 + 1.9 * std::sin(fx * 3.1) + 1.0) + 30 * std::sin(fx * fy * 23.0);
            const double b =
                110 + 60 * std::sin((fx - fy) * 7.7 + 2.0) + 50 * std::sin(std::sqrt(fx * fx + fy * fy) * 13.0);
            const std::uint32_t h = Hash(y * width + x), h2 = Hash(h);
            const int n0 = static_cast<int>(h & 255) + static_cast<int>((h >> 8) & 255) - 255;
            const int n1 = static_cast<int>((h >> 16) & 255) + static_cast<int>(h >> 24) - 255;
            const int n2 = static_cast<int>(h2 & 255) + static_cast<int>((h2 >> 8) & 255) - 255;
            const double value[3] = {r + n0 * 0.035, g + n1 * 0.035, b + n2 * 0.035};
            std::uint8_t* out = picture.Rgb.data() + (std::size_t{y} * width + x) * 3;
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(value[k])), 0, 255));
        }
    }
    return picture;
}

// The 6-5-5 cells (6 bits of blue, 5 of green and red) the picture's pixels occupy.
int OccupiedCells(const RgbPicture& picture)
{
    std::vector<bool> seen(65536);
    int count = 0;
    for (std::size_t k = 0; k + 2 < picture.Rgb.size(); k += 3) {
        const unsigned cell = (picture.Rgb[k + 2] >> 2) << 10 | (picture.Rgb[k + 1] >> 3) << 5 | (picture.Rgb[k] >> 3);
        count += seen[cell] ? 0 : 1;
        seen[cell] = true;
    }
    return count;
}

// A 24-bit BMP, bottom-up rows padded to 4 bytes.
bool WriteBmp(const std::string& path, const RgbPicture& picture)
{
    const std::uint32_t stride = (picture.Width * 3 + 3) / 4 * 4;
    const std::uint32_t imageBytes = stride * picture.Height;
    std::uint8_t header[54] = {'B', 'M'};
    auto put32 = [&header](int at, std::uint32_t value) {
        for (int k = 0; k < 4; ++k)
            header[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    };
    put32(2, 54 + imageBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, picture.Width);
    put32(22, picture.Height);
    header[26] = 1;
    header[28] = 24;
    put32(34, imageBytes);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<char> row(stride);
    for (std::uint32_t y = 0; y < picture.Height; ++y) {
        const std::uint8_t* in = picture.Rgb.data() + std::size_t{picture.Height - 1 - y} * picture.Width * 3;
        for (std::uint32_t x = 0; x < picture.Width; ++x) {
            row[3 * x + 0] = static_cast<char>(in[3 * x + 2]);
            row[3 * x + 1] = static_cast<char>(in[3 * x + 1]);
            row[3 * x + 2] = static_cast<char>(in[3 * x + 0]);
        }
        out.write(row.data(), static_cast<std::streamsize>(stride));
    }
    return static_cast<bool>(out);
}

bool WritePpm(const std::string& path, const RgbPicture& picture)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.Width << ' ' << picture.Height << "\n255\n";
    out.write(reinterpret_cast<const char*>(picture.Rgb.data()), static_cast<std::streamsize>(picture.Rgb.size()));
    return static_cast<bool>(out);
}

bool ReadPpm(const std::string& path, RgbPicture& picture)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned maxValue = 0;
    in >> magic >> picture.Width >> picture.Height >> maxValue;
    if (!in || magic != "P6" || maxValue != 255)
        return false;
    in.get();
    picture.Rgb.resize(std::size_t{picture.Width} * picture.Height * 3);
    in.read(reinterpret_cast<char*>(picture.Rgb.data()), static_cast<std::streamsize>(picture.Rgb.size()));
    return static_cast<bool>(in);
}

// 3 x 3 box mean of every component, edges clamped.
std::vector<double> BoxBlur(const RgbPicture& picture)
{
    const std::int64_t width = picture.Width, height = picture.Height;
    std::vector<double> out(picture.Rgb.size());
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                double sum = 0;
                for (std::int64_t dy = -1; dy <= 1; ++dy)
                    for (std::int64_t dx = -1; dx <= 1; ++dx) {
                        const std::int64_t yy = std::clamp<std::int64_t>(y + dy, 0, height - 1);
                        const std::int64_t xx = std::clamp<std::int64_t>(x + dx, 0, width - 1);
                        sum += picture.Rgb[static_cast<std::size_t>((yy * width + xx) * 3 + k)];
                    }
                out[static_cast<std::size_t>((y * width + x) * 3 + k)] = sum / 9.0;
            }
    return out;
}

double Psnr(const double* a, const double* b, std::size_t count)
{
    double squares = 0;
    for (std::size_t k = 0; k < count; ++k)
        squares += (a[k] - b[k]) * (a[k] - b[k]);
    const double mse = squares / static_cast<double>(count);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct PsnrPair {
    double Plain, Blurred;
};

PsnrPair ComparePictures(const RgbPicture& original, const RgbPicture& reduced)
{
    const std::vector<double> a(original.Rgb.begin(), original.Rgb.end());
    const std::vector<double> b(reduced.Rgb.begin(), reduced.Rgb.end());
    const std::vector<double> blurA = BoxBlur(original), blurB = BoxBlur(reduced);
    return {Psnr(a.data(), b.data(), a.size()), Psnr(blurA.data(), blurB.data(), blurA.size())};
}

const RgbPicture& Photo()
{
    static const RgbPicture photo = MakeSyntheticPhoto(PhotoWidth, PhotoHeight);
    return photo;
}

const RgbPicture& GrainyPhoto()
{
    static const RgbPicture photo = MakeGrainyPhoto(PhotoWidth, PhotoHeight);
    return photo;
}

// "grainy" names the grainy picture; anything else the smooth one.
const RgbPicture& PhotoNamed(const char* name)
{
    return name && std::strcmp(name, "grainy") == 0 ? GrainyPhoto() : Photo();
}

// Makes the photo the CurrentImage (24 bits, bottom-up, blue, green, red).
void LoadPhotoAsCurrentImage(const RgbPicture& photo = Photo())
{
    CurrentImage = CurrentImageRecord{};
    CurrentImage.Width = static_cast<std::uint16_t>(photo.Width);
    CurrentImage.Height = static_cast<std::uint16_t>(photo.Height);
    CurrentImage.BitsPerPixel = 24;
    AllocateDib(nullptr, "QOB");
    for (std::uint32_t y = 0; y < photo.Height; ++y) {
        const std::uint8_t* in = photo.Rgb.data() + std::size_t{y} * photo.Width * 3;
        std::uint8_t* out = DibRow(photo.Height - 1 - y);
        for (std::uint32_t x = 0; x < photo.Width; ++x) {
            out[3 * x + 0] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x + 0];
        }
    }
}

// The reduced copy expanded to top-down red, green, blue.
RgbPicture ExpandReduced(const ReducedDib& dib)
{
    RgbPicture out{dib.Width, dib.Height, std::vector<std::uint8_t>(std::size_t{dib.Width} * dib.Height * 3)};
    for (std::uint32_t y = 0; y < dib.Height; ++y) {
        const std::uint8_t* row = dib.Bits.data() + (dib.Height - 1 - y) * dib.Stride();
        for (std::uint32_t x = 0; x < dib.Width; ++x) {
            const auto& colour = dib.ColourTable[row[x]];
            std::uint8_t* pixel = out.Rgb.data() + (std::size_t{y} * dib.Width + x) * 3;
            pixel[0] = colour[2];
            pixel[1] = colour[1];
            pixel[2] = colour[0];
        }
    }
    return out;
}

void ReduceTo256(benchmark::State& state, char method, bool grainy)
{
    SetPlatform(std::make_unique<HeadlessPlatform>());
    Headless()->EchoBoxes = false;
    const RgbPicture& photo = grainy ? GrainyPhoto() : Photo();
    LoadPhotoAsCurrentImage(photo);
    DitherMethod = method;
    std::unique_ptr<ReducedDib> result;
    for (auto _ : state) {
        Headless()->BoxAnswers.push_back(IDYES); // the question before many cells
        result = QuantiseImage(nullptr, 8, "photo.ppm", "Bench");
        if (!result) {
            state.SkipWithError("reduction failed");
            return;
        }
    }
    const PsnrPair psnr = ComparePictures(photo, ExpandReduced(*result));
    state.counters["psnr_dB"] = psnr.Plain;
    state.counters["psnr_blur_dB"] = psnr.Blurred;
}

double ProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One table row per method on `photo`: the best of three runs.
int PrintTableRows(const RgbPicture& photo)
{
    LoadPhotoAsCurrentImage(photo);
    const struct {
        char Method;
        const char* Name;
    } methods[] = {{'1', "qob method 1 (fixed palette, Floyd)"},
                   {'2', "qob method 2 (octree, serpentine FS)"},
                   {'3', "qob method 3 (optimal mapper, FS)"}};
    for (const auto& method : methods) {
        DitherMethod = method.Method;
        double bestWall = 1e9, bestProcessor = 1e9;
        std::unique_ptr<ReducedDib> result;
        for (int run = 0; run < 3; ++run) {
            Headless()->BoxAnswers.push_back(IDYES);
            const auto wallStart = std::chrono::steady_clock::now();
            const double processorStart = ProcessorSeconds();
            result = QuantiseImage(nullptr, 8, "photo.ppm", "Bench");
            const double processor = ProcessorSeconds() - processorStart;
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            if (!result)
                return 1;
            bestWall = std::min(bestWall, wall);
            bestProcessor = std::min(bestProcessor, processor);
        }
        const PsnrPair psnr = ComparePictures(photo, ExpandReduced(*result));
        std::printf("%-40s %8.0f %8.0f %9.2f %9.2f\n", method.Name, bestWall * 1000, bestProcessor * 1000,
                    psnr.Plain, psnr.Blurred);
    }
    return 0;
}

// The table for one picture or both, each headed by its count of occupied cells.
int PrintTable(const char* only)
{
    SetPlatform(std::make_unique<HeadlessPlatform>());
    Headless()->EchoBoxes = false;
    for (const char* name : {"smooth", "grainy"}) {
        if (only && std::strcmp(only, name) != 0)
            continue;
        const RgbPicture& photo = PhotoNamed(name);
        std::printf("%s picture, %d occupied 6-5-5 cells:\n", name, OccupiedCells(photo));
        if (PrintTableRows(photo) != 0)
            return 1;
    }
    return 0;
}

BENCHMARK_CAPTURE(ReduceTo256, method1_fixed_floyd, '1', false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(ReduceTo256, method2_octree, '2', false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(ReduceTo256, method3_optimal, '3', false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(ReduceTo256, method2_octree_grainy, '2', true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(ReduceTo256, method3_optimal_grainy, '3', true)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // The optional last argument names the picture.
    const char* picture = argc >= 3 ? argv[argc - 1] : nullptr;
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--write-ppm") == 0)
        return WritePpm(argv[2], PhotoNamed(argc == 4 ? picture : nullptr)) ? 0 : 1;
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--write-bmp") == 0)
        return WriteBmp(argv[2], PhotoNamed(argc == 4 ? picture : nullptr)) ? 0 : 1;
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--cells") == 0) {
        std::printf("%d\n", OccupiedCells(PhotoNamed(argc == 3 ? picture : nullptr)));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--psnr") == 0) {
        RgbPicture original, reduced;
        if (!ReadPpm(argv[2], original) || !ReadPpm(argv[3], reduced) || original.Width != reduced.Width ||
            original.Height != reduced.Height) {
            std::fprintf(stderr, "cannot compare %s with %s\n", argv[2], argv[3]);
            return 1;
        }
        const PsnrPair psnr = ComparePictures(original, reduced);
        std::printf("%.2f %.2f\n", psnr.Plain, psnr.Blurred);
        return 0;
    }
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--table") == 0)
        return PrintTable(argc == 3 ? picture : nullptr);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--once") == 0) {
        SetPlatform(std::make_unique<HeadlessPlatform>());
        LoadPhotoAsCurrentImage(PhotoNamed(argc == 4 ? picture : nullptr));
        DitherMethod = argv[2][0];
        Headless()->BoxAnswers.push_back(IDYES);
        return QuantiseImage(nullptr, 8, "photo.ppm", "Bench") ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
