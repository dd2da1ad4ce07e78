// Colour reduction and dithering: the current method and output depth, the reduced copy
// that writers of paletted formats take, the reduction of the picture itself, and the
// Reduce Colour Depth command with its dialog (COLOURDEPTHDLG).
//
// Three methods, chosen by DitherMethod:
//   '1' fixed palettes: 8 bits error diffusion onto FixedPalette332, 4 bits ordered
//       dither onto eight primary colours, 1 bit ordered dither of a luminance;
//   '2' a palette built by OctreeQuantiser, then DitherMapToPalette;
//   '3' a palette built by OptimalColourMapper, then DitherMapToPalette.
// Every method is exact: the same picture and method give the same indices and palette
// on every run (integer arithmetic, and double-precision operations that are each
// correctly rounded, none fused).
//
// Component order. A 24-bit pixel is blue, green, red; component 0, 1, 2 below mean blue,
// green, red, and the palettes of the two-pass methods keep their triples in that order.
// Rows are processed in storage order: row 0 is the bottom row of the picture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/current_image.h" // DitherMethod and OutputDepth
#include "platform/platform.h"

// A reduced copy of the picture in the Dib layout: rows bottom-up, packed at
// BitsPerPixel bits (leftmost pixel in the highest bits), padded to 4 bytes, and a
// colour table of 2^BitsPerPixel entries blue, green, red, 0.
struct ReducedDib {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint16_t BitsPerPixel = 8;
    std::vector<std::array<std::uint8_t, 4>> ColourTable;
    std::vector<std::uint8_t> Bits;

    std::uint64_t Stride() const { return 4 * ((std::uint64_t{Width} * BitsPerPixel + 31) / 32); }
};

// A reduced copy of the 24-bit CurrentImage at `depth` 1, 4 or 8 bits by DitherMethod;
// nullptr after a reported failure (caption "Quantisation"). On success the Title becomes
// "caption (name WxHxdepth)" and is shown.
std::unique_ptr<ReducedDib> QuantiseImage(WindowHandle window, int depth, const std::string& path,
                                          const std::string& caption);

// Reduces the CurrentImage itself to `depth` colours and promotes it back to 24 bits
// with the reduced colours. Depth 24 changes nothing. A failure keeps the picture.
int ReduceColourDepth(WindowHandle window, int depth, const std::string& path, const std::string& caption);

// Forgets the colour table of the last reduction of the picture itself (a new picture
// is loaded). While it is kept, a reduced copy of a picture made only of its colours
// takes exactly those colours.
void ForgetKeptReduction();

// Copies a reduced copy's colour table into red, green, blue triples; returns the count
// (2^BitsPerPixel, at most 256).
int DibPaletteToTriples(const ReducedDib& dib, std::uint8_t* out);

// COLOURDEPTHDLG ("Enter Required Bits Per Pixel"): box 130 bits per pixel, radio buttons
// 600, 601, 602 for the methods '1', '2', '3'. OK sets OutputDepth and DitherMethod and
// returns 1; Cancel returns 0 and changes nothing.
int ColourDepthDialog(WindowHandle window);

// The Reduce Colour Depth command: OutputDepth 24, the dialog, then ReduceColourDepth of
// the picture with caption "Viewer". Returns 0 on success, -1 on failure, 1 on Cancel.
int ReduceColourDepthCommand(WindowHandle window, const std::string& currentPath);

// Control ids of COLOURDEPTHDLG.
enum : int {
    IDC_COLOUR_DEPTH_BITS = 130,
    IDC_COLOUR_DEPTH_ONE_PASS = 600,
    IDC_COLOUR_DEPTH_OCTREE = 601,
    IDC_COLOUR_DEPTH_OPTIMAL = 602,
};

// The texts of COLOURDEPTHDLG's template: its caption, the label of box 130, the two
// groups of methods ('1' and '2' fast, '3' slow), the three radio buttons and the warning
// that stands for the slow method's cost.
struct ColourDepthDialogTexts {
    static constexpr const char* Caption = "Enter Required Bits Per Pixel";
    static constexpr const char* BitsLabel = "Bits per Pixel 1, 4, 8, 24";
    static constexpr const char* FastGroup = "Fast Colour Reduction";
    static constexpr const char* SlowGroup = "Slow Colour Reduction";
    static constexpr const char* OnePass = "One Pass Dither: Diffuse Floyd (8 bit) or Bayer (4 and 1 bit)";
    static constexpr const char* Octree = "Two Pass Dither: Floyd-Steinberg";
    static constexpr const char* Optimal = "Two Pass Dither: Floyd-Steinberg with 'Optimal Colour Mapper'";
    static constexpr const char* SlowWarning =
        "WARNING!! Although this gives good results, it is VERY slow and is not recommended for true colour "
        "images. The speed is dependent on the number of colours in the original image and not its size. Some "
        "images may take hours.";
};

// ---------------------------------------------------------------------------------------
// The building blocks, for the writers' callers, the tests and the benchmarks.

// Result codes of the reduction; each negative code has its message.
enum QuantiseCode : int {
    QuantiseOk = 0,
    QuantiseInitFailed = -1,      // "Error Initialising Quantisation Table"
    QuantiseUserAbort = -2,       // "User Abort"
    QuantiseMapFailed = -3,       // "Error Quantising Image"
    QuantiseOctreeFailed = -4,    // "Error Starting DCQ"
    QuantiseHeapFailed = -5,      // "Error Building Quantisation Table"
    QuantiseDibFailed = -6,       // "Cannot Create DIB for Quantisation"
    QuantiseIndexFailed = -7,     // "Insufficient Memory for Quantisation"
    QuantiseBadDepth = -8,        // "Illegal Quantisation bits per pixel <%d>"
    QuantiseBadMethod = -9,       // "Illegal Dithering Requested"
};

// The standard 8 x 8 ordered-dither index matrix, BayerMatrix8[row][column].
extern const std::uint8_t BayerMatrix8[8][8];
// The eight-colour table for 4 bits (red, green, blue): index bit 0 red, 1 green, 2 blue;
// entries 8 to 15 repeat 0 to 7.
extern const std::uint8_t EightColourTable[16][3];
// The black-and-white table for 1 bit (red, green, blue).
extern const std::uint8_t BlackWhiteTable[2][3];
// The luminance stretch table of the 1-bit ordered dither (built by repeated addition of
// 32/27 in double precision, so entries 27 and 54 are 31 and 63).
const std::array<std::uint8_t, 256>& StretchTable();
// Squares d x d for d from -255 to 255, indexed by d + 255.
const std::array<std::uint32_t, 511>& SquaresTable();

// A 24-bit picture with rows packed without padding (Width x 3 bytes, blue, green, red),
// bottom row first.
struct PackedPicture {
    const std::uint8_t* Pixels = nullptr;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
};

// A palette entry of the two-pass methods: component 0, 1, 2 (blue, green, red).
using ColourTriple = std::array<std::uint8_t, 3>;

// The index of the palette entry nearest the centre of a 5-5-5 cell (component >> 3 each):
// squared distance from ((c & 0xF8) + 4), the lowest index on a tie.
int NearestToCell(const std::vector<ColourTriple>& palette, unsigned cell0, unsigned cell1, unsigned cell2);

// NearestToCell over one palette, eight entries at a time where the processor has 128-bit
// vectors: the same answers. The palette must outlive the search.
class NearestCellSearch {
public:
    explicit NearestCellSearch(const std::vector<ColourTriple>& palette);
    int Nearest(unsigned cell0, unsigned cell1, unsigned cell2) const;

private:
    [[maybe_unused]] const std::vector<ColourTriple>& palette_; // searched as it is without vectors
    // Each component as 16-bit numbers, padded to a multiple of eight entries with
    // entries too far from every cell to be chosen.
    std::vector<std::int16_t> components_[3];
};

// Serpentine Floyd-Steinberg onto `palette`, one index byte per pixel into `indices`
// (Width x Height, rows in storage order). QuantiseMapFailed when storage is missing.
int DitherMapToPalette(const PackedPicture& picture, const std::vector<ColourTriple>& palette,
                       std::uint8_t* indices);

// Palette of at most `maxColours` entries by the octree, then DitherMapToPalette.
int OctreeQuantiser(WindowHandle window, const PackedPicture& picture, unsigned maxColours,
                    std::vector<ColourTriple>& palette, std::uint8_t* indices);

// Palette of at most `maxColours` entries by merging the occupied 6-5-5 cells pairwise at
// the least cost, then DitherMapToPalette. Asks before working on more than 600 cells
// unless a batch run is in progress.
int OptimalColourMapper(WindowHandle window, const PackedPicture& picture, unsigned maxColours,
                        std::vector<ColourTriple>& palette, std::uint8_t* indices);

// Tests only: when positive, the n-th storage request of the reduction from now on fails
// as if memory had run out (counted down by every request; 0 switches it off).
extern int ColourReductionFailAllocation;

// Tests only: when true the optimal mapper searches on the calling thread alone, and
// without the 512-bit vector form of its lane tests.
extern bool OptimalMapperOneThread;
extern bool OptimalMapperNarrowLanes;
