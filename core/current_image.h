// The one picture the viewer holds: the CurrentImage record, its Dib, its display
// palette and the two depth conversions that end every load at 24 bits. The message
// routines through which the whole program reports problems are in core/messages.h.
//
// The Dib: a 40-byte BITMAPINFOHEADER followed by 256 16-bit indices into the display
// palette (DibHeader, 1064 bytes), and the pixel rows bottom-up, each padded to a multiple
// of 4 bytes, 24-bit pixels blue, green, red (DibBits). The pixel memory is allocated with
// a margin of 100 rows and 100 columns and is cleared (black) when it is allocated.
//
// During a load, a picture of 8 bits or less on a display that is not a 256-colour one is
// stored one byte per pixel with the stride of an 8-bit picture; `OneBytePerPixel` records
// that form where StoreImageRow stores it, and PromoteTo24Bits removes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"
#include "platform/platform.h"

// Pixel memory: zero-filled on allocation (large blocks come as untouched zero pages from
// the system, so clearing costs nothing until a row is written). A borrowed block (an
// animation frame shown as the picture) belongs to its lender and is never freed here.
struct FreeDeleter {
    bool Borrowed = false;
    void operator()(std::uint8_t* block) const
    {
        if (!Borrowed)
            std::free(block);
    }
};
using PixelBlock = std::unique_ptr<std::uint8_t[], FreeDeleter>;
// Gives nothing for a block above PixelMemoryLimit (half the machine's memory), which the
// callers report as any failed allocation.
PixelBlock AllocatePixelBlock(std::uint64_t bytes);

// Asks the system, in one request, for every page of [start, start + bytes) of a block
// about to be written from end to end: a large picture's fresh pages otherwise come one
// page fault at a time, which costs the load about a third more processor time. Does
// nothing for blocks under FreshPagesAtOnce bytes or over FreshPagesAtMost (a file that
// claims a huge picture and then fails should not first cost all of its memory), or
// where the system has no such request; the contents stay as they were either way. The
// pages stay the usual small ones: 2 MB pages would cost less still where the system has
// them at hand, but a virtual machine that hands free memory back to its host carves them
// from returned blocks, and a large load then stalls for half a second.
void PrepareFreshPages(std::uint8_t* start, std::uint64_t bytes);
constexpr std::uint64_t FreshPagesAtOnce = std::uint64_t{1} << 16;
constexpr std::uint64_t FreshPagesAtMost = std::uint64_t{1} << 28;
extern std::uint64_t PixelMemoryLimit;
// A view of pixel memory that another owner keeps and frees.
inline PixelBlock BorrowPixelBlock(std::uint8_t* block)
{
    return PixelBlock(block, FreeDeleter{true});
}

// Has the allocator keep freed blocks of up to 128 MiB (a 40-megapixel picture at 24 bits)
// for the next picture instead of giving them back to the system, which would fault them
// in and clear them again for every picture of a folder run or a slide show. Called once
// at start-up.
void KeepFreedPictureMemory();

struct PaletteEntry {
    std::uint8_t Red, Green, Blue, Flags;
};

// The logical palette selected whenever the picture is painted; kept as data. It only
// changes pixels on a palette display.
struct DisplayPaletteRecord {
    std::uint16_t Version = 0x300;
    std::vector<PaletteEntry> Entries;
};

struct CurrentImageRecord {
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint16_t BitsPerPixel = 24;
    std::uint16_t DisplayColours = 0;
    std::int32_t Compression = 0;
    std::int32_t FileBitsPerPixel = 0;
    std::uint16_t ColourMapSize = 0;
    std::uint32_t FileKind = 0;
    std::array<std::array<std::uint8_t, 3>, 256> Palette{}; // red, green, blue
    std::string FileTypeText;    // up to 99 characters
    std::string CommentText;     // up to 1023 characters
    std::string ApplicationText; // up to 27 characters
    std::string Title;
    std::string FileName;        // name part of the path last loaded
    std::string FullPath;        // up to 480 bytes
    std::unique_ptr<std::uint8_t[]> DibHeader; // 1064 bytes when present
    PixelBlock DibBits;
    std::uint64_t DibBitsSize = 0; // bytes in DibBits
    std::unique_ptr<DisplayPaletteRecord> DisplayPalette;
    bool OneBytePerPixel = false;  // rows are in the one-byte-per-pixel load form
};

extern CurrentImageRecord CurrentImage;

constexpr std::size_t DibHeaderSize = 1064;
constexpr std::size_t FileTypeTextLimit = 99;
constexpr std::size_t CommentTextLimit = 1023;
constexpr std::size_t ApplicationTextLimit = 27;

// Row stride of the Dib for a width and depth: 4 x ceil(width x bits / 32), in 64 bits.
constexpr std::uint64_t DibStride(std::uint64_t width, std::uint64_t bitsPerPixel)
{
    return 4 * ((width * bitsPerPixel + 31) / 32);
}

// Start of memory row `row` (0 = bottom row) of the current picture at its own stride
// (the 8-bit stride while rows are in the one-byte-per-pixel form).
std::uint8_t* DibRow(std::uint32_t memoryRow);
std::uint64_t CurrentStride();

// Unpacks `width` packed 1- or 4-bit pixels (leftmost in the highest bits) to one byte a
// pixel. `out` may be `in` itself: the pixels are written from the end backwards, so no
// packed byte is overwritten before it is read.
void UnpackPixels(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, unsigned bitsPerPixel);

// FixedPalette332: red and green levels {32..255} x 8, blue {64, 128, 192, 255};
// entry r x 32 + g x 4 + b. It has no black.
const std::array<std::array<std::uint8_t, 3>, 256>& FixedPalette332();

// The opening bitmap shown at start, released by FreeDib (set by the shell).
extern bool OpeningBitmapPresent;

// The colour-reduction method ('1' fixed palette, '2' octree, '3' optimal mapper) and the
// bits per pixel that the writers of paletted formats produce (24: none chosen). Every
// load sets OutputDepth back to 24; the colour depth dialog and batch runs set both.
extern char DitherMethod;
extern std::uint16_t OutputDepth;

// Rewrites the size part of the title, "... WxHxD)", for the picture's present size, and
// puts the title up.
void UpdateTitleSize(WindowHandle window);

int FreeDib();
// Allocates the Dib for Width, Height and BitsPerPixel. A picture whose pixel memory on
// its way to 24 bits (PeakPixelMemory) passes PixelMemoryLimit is refused before its
// pixel memory is asked for, with the same message as a failed allocation.
int AllocateDib(WindowHandle window, const std::string& caption);
// The most pixel memory a picture of this size and depth holds at once: its own block,
// and unless it is at 24 bits already, the 24-bit block it is converted into while its
// own is still held.
std::uint64_t PeakPixelMemory(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel);
// Gives the picture new pixel memory for `width` x `height` at its present depth while the
// old rows stay readable in `oldBits` (the operation fills the new block from them). When
// the new memory cannot be had the picture is put back as it was, header and size included,
// and -1 is returned after AllocateDib's message.
int AllocateDibKeepingOld(WindowHandle window, std::uint32_t width, std::uint32_t height,
                          const std::string& caption, PixelBlock& oldBits);
void FillPaletteIndexTable();
void CreateDisplayPalette(WindowHandle window, const std::string& caption);
// Memory rows [First, End) of the picture (0 = bottom row). The depth conversions below
// convert only these rows; the others are black in the new 24-bit block, which then costs
// no memory until they are written (a failed load converts only the rows it stored).
struct MemoryRowRange {
    std::uint32_t First = 0;
    std::uint32_t End = UINT32_MAX;
};
int PromoteTo24Bits(WindowHandle window, const std::string& caption, MemoryRowRange rows = {});

// The promotion of a large 8-bit picture run behind its reader: while the pixel phase
// stores rows from the top down, a helper thread fills the 24-bit pixel memory with each
// row once it and every row above it are stored, so the conversion and the fresh pages'
// first touch share the processors with the decoding instead of following it. The next
// PromoteTo24Bits of the same picture takes that memory and converts only the rows still
// left. Start does nothing for a picture that is small or not held at 8 bits, or when the
// memory or the thread cannot be had: PromoteTo24Bits then converts every row, as
// always. The palette must not change while it runs.
void StartPromotionBehindReader();
// Row `rowNumber` (0 = top) is about to be stored (called by StoreImageRow before it
// writes the row). Only rows stored in order from the top are converted behind the
// reader; a row stored again once its turn has passed stops the helper, and
// PromoteTo24Bits then converts every row itself.
void NoteRowStoring(std::uint32_t rowNumber);
// The pixel phase is over: the helper converts what is stored and ends.
void FinishPromotionBehindReader();
// Frees the memory of a promotion behind the reader that no PromoteTo24Bits took.
void DropPromotionBehindReader();
// Pictures of at least this many pixels are promoted behind their reader (tests change it).
extern std::uint64_t PromotionBehindReaderPixels;
// The rows the last PromoteTo24Bits took converted from a promotion behind the reader.
extern std::uint32_t RowsPromotedBehindReader;
int Convert32To24Bits(WindowHandle window, const std::string& caption, MemoryRowRange rows = {});

// Progress in tenths for the title texts of long loops: true when `row x 10 / total`
// has passed `lastShown` (which it then holds); the caller shows `lastShown x 10` percent.
bool ProgressStep(std::uint64_t row, std::uint64_t total, int& lastShown);
