#include "core/current_image.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "core/byte_order.h"
#include "core/text.h"
#include "core/format_registry.h"

CurrentImageRecord CurrentImage;
std::uint64_t PromotionBehindReaderPixels = std::uint64_t{1} << 20;
std::uint32_t RowsPromotedBehindReader = 0;
bool OpeningBitmapPresent = false;
char DitherMethod = '2';
std::uint16_t OutputDepth = 24;

void KeepFreedPictureMemory()
{
    mallopt(M_MMAP_THRESHOLD, 128 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

std::uint64_t PixelMemoryLimit = [] {
    // Half the machine's memory: a few bytes of a hostile file that claim 65535 x 65535
    // pixels would otherwise have the program fill gigabytes with black for nothing.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return std::uint64_t{SIZE_MAX};
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}();

PixelBlock AllocatePixelBlock(std::uint64_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX || bytes > PixelMemoryLimit)
        return nullptr;
    return PixelBlock(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bytes), 1)));
}

void PrepareFreshPages(std::uint8_t* start, std::uint64_t bytes)
{
#if defined(MADV_POPULATE_WRITE)
    if (bytes < FreshPagesAtOnce || bytes > FreshPagesAtMost)
        return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page;
    const auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) / page * page;
    // Pages already there are left as they are; a system without the request (before
    // Linux 5.14) refuses it, and the rows' writes then fetch the pages as usual.
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

namespace {

// The size rule of the pixel memory: (Height + 100) x (Width + 100) bytes, times 3 for
// 9 to 24 bits per pixel and times 4 above.
std::uint64_t PixelMemorySize(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel)
{
    std::uint64_t bytes = (std::uint64_t{height} + 100) * (std::uint64_t{width} + 100);
    if (bitsPerPixel > 24)
        bytes *= 4;
    else if (bitsPerPixel > 8)
        bytes *= 3;
    return bytes;
}

// Fills the BITMAPINFOHEADER of the Dib from the record's size, depth and compression.
void FillDibHeader(std::uint8_t* header)
{
    const CurrentImageRecord& image = CurrentImage;
    std::memset(header, 0, 40);
    PutLe32(header + 0, 40);                                // biSize
    PutLe32(header + 4, image.Width);                       // biWidth
    PutLe32(header + 8, image.Height);                      // biHeight: bottom-up
    PutLe16(header + 12, 1);                                // biPlanes
    PutLe16(header + 14, image.BitsPerPixel);               // biBitCount
    PutLe32(header + 16, 0);                                // biCompression: BI_RGB
    const std::uint64_t sizeImage =
        image.Compression != 0 ? image.Height * DibStride(image.Width, image.BitsPerPixel) : 0;
    PutLe32(header + 20, static_cast<std::uint32_t>(sizeImage)); // biSizeImage
    std::uint32_t colours = 0;
    if (image.BitsPerPixel == 1)
        colours = 2;
    else if (image.BitsPerPixel == 4)
        colours = 16;
    else if (image.BitsPerPixel == 8)
        colours = 256;
    PutLe32(header + 32, colours); // biClrUsed
    PutLe32(header + 36, colours); // biClrImportant
}

void RestoreTitle(WindowHandle window)
{
    ThePlatform().SetWindowTitle(window, CurrentImage.Title);
}

} // namespace

const std::array<std::array<std::uint8_t, 3>, 256>& FixedPalette332()
{
    static const auto table = [] {
        static constexpr std::uint8_t Levels8[8] = {32, 64, 96, 128, 160, 192, 224, 255};
        static constexpr std::uint8_t Levels4[4] = {64, 128, 192, 255};
        std::array<std::array<std::uint8_t, 3>, 256> palette{};
        for (int r = 0; r < 8; ++r)
            for (int g = 0; g < 8; ++g)
                for (int b = 0; b < 4; ++b)
                    palette[r * 32 + g * 4 + b] = {Levels8[r], Levels8[g], Levels4[b]};
        return palette;
    }();
    return table;
}

void UnpackPixels(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, unsigned bitsPerPixel)
{
    if (bitsPerPixel == 1) {
        for (std::uint32_t x = width; x-- > 0;)
            out[x] = (in[x / 8] >> (7 - (x & 7))) & 1;
    } else {
        for (std::uint32_t x = width; x-- > 0;)
            out[x] = (x & 1) ? (in[x / 2] & 0x0F) : (in[x / 2] >> 4);
    }
}

std::uint64_t CurrentStride()
{
    return DibStride(CurrentImage.Width, CurrentImage.OneBytePerPixel ? 8 : CurrentImage.BitsPerPixel);
}

std::uint8_t* DibRow(std::uint32_t memoryRow)
{
    return CurrentImage.DibBits.get() + memoryRow * CurrentStride();
}

int FreeDib()
{
    CurrentImage.DibBits.reset();
    CurrentImage.DibBitsSize = 0;
    CurrentImage.DibHeader.reset();
    CurrentImage.OneBytePerPixel = false;
    OpeningBitmapPresent = false;
    return 0;
}

void FillPaletteIndexTable()
{
    std::uint8_t* indices = CurrentImage.DibHeader.get() + 40;
    const std::uint16_t colours = CurrentImage.DisplayColours;
    for (unsigned k = 0; k < 256; ++k) {
        const unsigned value = colours == 0 ? k : k % colours;
        PutLe16(indices + 2 * k, value);
    }
}

std::uint64_t PeakPixelMemory(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel)
{
    const std::uint64_t own = PixelMemorySize(width, height, bitsPerPixel);
    return bitsPerPixel == 24 ? own : own + PixelMemorySize(width, height, 24);
}

int AllocateDib(WindowHandle window, const std::string& caption)
{
    FreeDib();
    CurrentImage.DibHeader.reset(new (std::nothrow) std::uint8_t[DibHeaderSize]);
    if (!CurrentImage.DibHeader) {
        ShowWarning(window, "Can't allocate DIB memory. Using windows default palette", caption);
        return -1;
    }
    FillDibHeader(CurrentImage.DibHeader.get());
    FillPaletteIndexTable();
    const std::uint64_t bytes =
        PixelMemorySize(CurrentImage.Width, CurrentImage.Height, CurrentImage.BitsPerPixel);
    // A few bytes of a hostile file may claim a picture that could never be held at 24
    // bits: it is refused here, before gigabytes are filled for nothing.
    const std::uint64_t peak = PeakPixelMemory(CurrentImage.Width, CurrentImage.Height, CurrentImage.BitsPerPixel);
    if (peak > PixelMemoryLimit) {
        ShowWarning(window, FormatText("Can't allocate memory for %ld pixels", static_cast<long>(peak)), caption);
        return -1;
    }
    CurrentImage.DibBits = AllocatePixelBlock(bytes);
    if (!CurrentImage.DibBits) {
        ShowWarning(window, FormatText("Can't allocate memory for %ld pixels", static_cast<long>(bytes)),
                    caption);
        return -1;
    }
    CurrentImage.DibBitsSize = bytes;
    // The rows the picture will fill, not the size rule's spare room.
    PrepareFreshPages(CurrentImage.DibBits.get(),
                      std::min(bytes, DibStride(CurrentImage.Width, CurrentImage.BitsPerPixel) * CurrentImage.Height));
    return 0;
}

int AllocateDibKeepingOld(WindowHandle window, std::uint32_t width, std::uint32_t height,
                          const std::string& caption, PixelBlock& oldBits)
{
    CurrentImageRecord& image = CurrentImage;
    const std::uint16_t oldWidth = image.Width, oldHeight = image.Height;
    const std::uint64_t oldSize = image.DibBitsSize;
    oldBits = std::move(image.DibBits);
    std::unique_ptr<std::uint8_t[]> oldHeader = std::move(image.DibHeader);
    image.Width = static_cast<std::uint16_t>(width);
    image.Height = static_cast<std::uint16_t>(height);
    if (AllocateDib(window, caption) < 0) {
        image.Width = oldWidth;
        image.Height = oldHeight;
        image.DibBits = std::move(oldBits);
        image.DibBitsSize = oldSize;
        image.DibHeader = std::move(oldHeader);
        return -1;
    }
    return 0;
}

void CreateDisplayPalette(WindowHandle, const std::string&)
{
    const unsigned count =
        CurrentImage.BitsPerPixel == 1 ? 2 : CurrentImage.BitsPerPixel == 4 ? 16 : 256;
    if (CurrentImage.BitsPerPixel >= 24)
        CurrentImage.Palette = FixedPalette332();
    auto palette = std::make_unique<DisplayPaletteRecord>();
    palette->Entries.resize(count);
    for (unsigned k = 0; k < count; ++k) {
        const auto& entry = CurrentImage.Palette[k];
        palette->Entries[k] = PaletteEntry{entry[0], entry[1], entry[2], 0};
    }
    CurrentImage.DisplayPalette = std::move(palette);
}

bool ProgressStep(std::uint64_t row, std::uint64_t total, int& lastShown)
{
    if (total == 0)
        return false;
    const int tenth = static_cast<int>(row * 10 / total);
    if (tenth <= lastShown)
        return false;
    lastShown = tenth;
    return true;
}

namespace {

// Pictures of at least this many pixels are converted to 24 bits by two threads.
constexpr std::uint64_t TwoThreadPixels = std::uint64_t{1} << 20;

// Replaces the pixel memory with a new 24-bit block filled by `convertRow(source, dest)`
// for every row of `rows`; the other rows stay black. The new block is allocated before
// the old one is released, so a failure keeps the picture as it was.
//
// When `rowsApart` (convertRow keeps nothing between calls) and the picture is large, a
// helper thread converts rows beside this one: both take the next band of rows not yet
// taken, so the fresh memory's first touch, most of the work, is shared. Only this thread
// shows the progress, for every row in order, as one thread would; if the helper cannot
// be started this thread converts every row.
//
// `prepared`, when it holds a block, is the new 24-bit memory with every memory row from
// `prepared.From` up converted already (a promotion behind the reader): only the rows
// below are converted, and the progress is shown for all of them as before.
struct PreparedRows {
    PixelBlock Block;
    std::uint32_t From = UINT32_MAX;
};

template <typename ConvertRow>
int ReplaceWith24Bits(WindowHandle window, const std::string& caption, std::uint64_t sourceStride,
                      MemoryRowRange rows, ConvertRow convertRow, bool rowsApart, PreparedRows prepared = {})
{
    const std::uint32_t width = CurrentImage.Width;
    const std::uint32_t height = CurrentImage.Height;
    const std::uint64_t bytes = PixelMemorySize(width, height, 24);
    PixelBlock block = prepared.Block ? std::move(prepared.Block) : AllocatePixelBlock(bytes);
    if (!block) {
        ShowWarning(window, FormatText("Can't allocate memory for %ld pixels", static_cast<long>(bytes)),
                    caption);
        ShowWarning(window, "Can't create new 24 bit bitmap", caption);
        return -1;
    }
    const std::uint64_t destStride = DibStride(width, 24);
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    int lastShown = 0;
    const std::uint8_t* source = CurrentImage.DibBits.get();
    std::uint8_t* const dest = block.get();
    const std::uint32_t shownEnd = std::min(rows.End, height);
    const std::uint32_t end = std::min(shownEnd, prepared.From);
    // Bands of about 256 KB of result.
    const std::uint32_t band = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (std::uint64_t{1} << 18) / destStride));
    std::atomic<std::uint32_t> nextBand{rows.First};
    auto convertBands = [&convertRow, &nextBand, source, dest, sourceStride, destStride, band, end](auto beforeBand) {
        for (;;) {
            const std::uint32_t first = nextBand.fetch_add(band, std::memory_order_relaxed);
            if (first >= end)
                return;
            beforeBand(first);
            const std::uint32_t last = std::min(end, first + band);
            PrepareFreshPages(dest + first * destStride, (last - first) * destStride);
            for (std::uint32_t row = first; row < last; ++row)
                convertRow(source + row * sourceStride, dest + row * destStride);
        }
    };
    std::uint32_t shownTo = rows.First; // progress shown for the rows before this one
    auto showProgressTo = [&](std::uint32_t row) {
        for (; shownTo < row; ++shownTo)
            if (ProgressStep(shownTo, height, lastShown))
                ShowStatusText(window, FormatText("Force 24 bit Display: %d%%", lastShown * 10));
    };
    std::thread helper;
    if (rowsApart && rows.First < end && std::uint64_t{end - rows.First} * width >= TwoThreadPixels &&
        std::uint64_t{end} + 2 * std::uint64_t{band} < 0xFFFFFFFFu) {
        try {
            helper = std::thread([&convertBands] { convertBands([](std::uint32_t) {}); });
        } catch (const std::exception&) {
            // No thread to be had: this thread converts every row.
        }
    }
    if (helper.joinable()) {
        convertBands([&showProgressTo](std::uint32_t first) { showProgressTo(first); });
        helper.join();
    } else {
        for (std::uint32_t row = rows.First; row < end; ++row) {
            showProgressTo(row + 1);
            convertRow(source + row * sourceStride, dest + row * destStride);
        }
    }
    showProgressTo(shownEnd);
    CurrentImage.BitsPerPixel = 24;
    CurrentImage.DibBits = std::move(block);
    CurrentImage.DibBitsSize = bytes;
    CurrentImage.OneBytePerPixel = false;
    if (!CurrentImage.DibHeader)
        CurrentImage.DibHeader.reset(new std::uint8_t[DibHeaderSize]);
    FillDibHeader(CurrentImage.DibHeader.get());
    FillPaletteIndexTable();
    RestoreTitle(window);
    ThePlatform().SetCursor(oldCursor);
    return 0;
}

// A row of palette indices as 24-bit pixels, blue, green, red.
void IndicesTo24Bits(const std::array<std::array<std::uint8_t, 3>, 256>& palette, const std::uint8_t* in,
                     std::uint8_t* out, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x, out += 3) {
        const auto& entry = palette[in[x]];
        out[0] = entry[2];
        out[1] = entry[1];
        out[2] = entry[0];
    }
}

// The promotion behind the reader. `Stored` holds the count of top rows stored, with
// FinishedBit set once the pixel phase is over; the helper waits on it between bands.
struct BehindReader {
    PixelBlock Block;
    const std::uint8_t* Source = nullptr; // the 8-bit pixel memory being read
    std::uint32_t Width = 0, Height = 0;
    std::array<std::array<std::uint8_t, 3>, 256> Palette{};
    std::atomic<std::uint32_t> Stored{0};
    std::uint32_t Converted = 0; // top rows converted; read once the helper has ended
    std::uint32_t Band = 1;      // rows between the helper's wake-ups
    std::uint32_t Next = 0;      // the row whose storing extends the top rows stored
    bool Spoiled = false;        // a converted row was stored again: none is taken
    std::thread Helper;
};
constexpr std::uint32_t FinishedBit = 0x80000000u;
BehindReader Behind;

// The helper: converts the stored rows, a band at a time, from the top down.
void ConvertBehindReader()
{
    BehindReader& behind = Behind;
    const std::uint32_t width = behind.Width, height = behind.Height;
    const std::uint64_t sourceStride = DibStride(width, 8), destStride = DibStride(width, 24);
    std::uint32_t converted = 0;
    for (;;) {
        const std::uint32_t word = behind.Stored.load(std::memory_order_acquire);
        const bool finished = (word & FinishedBit) != 0;
        const std::uint32_t stored = std::min(word & ~FinishedBit, height);
        // Whole bands while the reader is still storing, so that it is woken seldom.
        if (stored > converted && (finished || stored - converted >= behind.Band)) {
            const std::uint32_t last = std::min(stored, converted + behind.Band);
            const std::uint32_t firstMemoryRow = height - last;
            PrepareFreshPages(behind.Block.get() + firstMemoryRow * destStride, (last - converted) * destStride);
            for (std::uint32_t row = firstMemoryRow; row < height - converted; ++row)
                IndicesTo24Bits(behind.Palette, behind.Source + row * sourceStride,
                                behind.Block.get() + row * destStride, width);
            converted = last;
            continue;
        }
        if (finished)
            break;
        behind.Stored.wait(word, std::memory_order_acquire);
    }
    behind.Converted = converted;
}

// The prepared memory of a promotion behind the reader of the current picture, if any.
PreparedRows TakePromotionBehindReader()
{
    FinishPromotionBehindReader();
    PreparedRows prepared;
    RowsPromotedBehindReader = 0;
    if (Behind.Block && Behind.Source == CurrentImage.DibBits.get() && Behind.Width == CurrentImage.Width &&
        Behind.Height == CurrentImage.Height && CurrentImage.BitsPerPixel == 8) {
        prepared.Block = std::move(Behind.Block);
        RowsPromotedBehindReader = Behind.Spoiled ? 0 : Behind.Converted;
        prepared.From = Behind.Height - RowsPromotedBehindReader;
    }
    DropPromotionBehindReader();
    return prepared;
}

} // namespace

void StartPromotionBehindReader()
{
    DropPromotionBehindReader();
    const CurrentImageRecord& image = CurrentImage;
    if (image.BitsPerPixel != 8 || !image.DibBits ||
        std::uint64_t{image.Width} * image.Height < PromotionBehindReaderPixels)
        return;
    BehindReader& behind = Behind;
    behind.Block = AllocatePixelBlock(PixelMemorySize(image.Width, image.Height, 24));
    if (!behind.Block)
        return;
    behind.Source = image.DibBits.get();
    behind.Width = image.Width;
    behind.Height = image.Height;
    behind.Palette = image.Palette;
    behind.Stored.store(0, std::memory_order_relaxed);
    behind.Converted = 0;
    behind.Next = 0;
    behind.Spoiled = false;
    // Bands of about 256 KB of result, as the promotion's own.
    behind.Band = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, (std::uint64_t{1} << 18) / DibStride(image.Width, 24)));
    try {
        behind.Helper = std::thread(ConvertBehindReader);
    } catch (const std::exception&) {
        behind.Block.reset(); // no thread: the promotion runs whole afterwards
    }
}

void NoteRowStoring(std::uint32_t rowNumber)
{
    BehindReader& behind = Behind;
    if (!behind.Helper.joinable())
        return;
    if (rowNumber < behind.Next) {
        // A converted row is about to change: the helper stops before it is written, and
        // its rows are not taken.
        behind.Spoiled = true;
        FinishPromotionBehindReader();
        return;
    }
    if (rowNumber > behind.Next)
        return; // out of order (an interlaced picture): the top rows stored stay as they are
    // Every row above this one is stored.
    behind.Stored.store(behind.Next, std::memory_order_release);
    if (behind.Next % behind.Band == 0)
        behind.Stored.notify_one();
    ++behind.Next;
}

void FinishPromotionBehindReader()
{
    BehindReader& behind = Behind;
    if (!behind.Helper.joinable())
        return;
    behind.Stored.store(behind.Next | FinishedBit, std::memory_order_release);
    behind.Stored.notify_one();
    behind.Helper.join();
}

void DropPromotionBehindReader()
{
    FinishPromotionBehindReader();
    Behind.Block.reset();
    Behind.Source = nullptr;
    Behind.Converted = 0;
}

int PromoteTo24Bits(WindowHandle window, const std::string& caption, MemoryRowRange rows)
{
    const std::uint32_t width = CurrentImage.Width;
    const unsigned oldDepth = CurrentImage.BitsPerPixel;
    const bool oneByte = CurrentImage.OneBytePerPixel;
    const auto& palette = CurrentImage.Palette;
    std::uint64_t sourceStride;
    if (oldDepth == 16)
        sourceStride = DibStride(width, 16);
    else if (oneByte)
        sourceStride = DibStride(width, 8);
    else
        sourceStride = DibStride(width, oldDepth);

    // Packed rows are unpacked to one byte a pixel first, then mapped like 8-bit ones.
    const bool packed = oldDepth < 8 && !oneByte;
    std::vector<std::uint8_t> unpacked(packed ? width : 0);
    PreparedRows prepared = TakePromotionBehindReader();
    return ReplaceWith24Bits(window, caption, sourceStride, rows, [&](const std::uint8_t* in, std::uint8_t* out) {
        if (oldDepth == 16) {
            // 5-6-5 words, red in the top bits.
            for (std::uint32_t x = 0; x < width; ++x, in += 2, out += 3) {
                const std::uint8_t low = in[0], high = in[1];
                out[0] = static_cast<std::uint8_t>(low << 3);
                out[1] = static_cast<std::uint8_t>((high << 5) | ((low >> 3) & 0x1C));
                out[2] = high & 0xF8;
            }
        } else if (oldDepth == 8 || oneByte) {
            IndicesTo24Bits(palette, in, out, width);
        } else {
            // Packed 1-bit pixels take Palette entries 0 and 1, 4-bit ones 0 to 15.
            UnpackPixels(in, unpacked.data(), width, oldDepth);
            IndicesTo24Bits(palette, unpacked.data(), out, width);
        }
    }, !packed, std::move(prepared));
}

int Convert32To24Bits(WindowHandle window, const std::string& caption, MemoryRowRange rows)
{
    const std::uint32_t width = CurrentImage.Width;
    return ReplaceWith24Bits(window, caption, DibStride(width, 32), rows,
                             [width](const std::uint8_t* in, std::uint8_t* out) {
                                 for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
                                     out[0] = in[0];
                                     out[1] = in[1];
                                     out[2] = in[2];
                                 }
                             }, true);
}

void UpdateTitleSize(WindowHandle window)
{
    std::string& title = CurrentImage.Title;
    const std::size_t open = title.find('(');
    const std::size_t space = open == std::string::npos ? open : title.find(' ', open);
    if (space != std::string::npos) {
        title.erase(space);
        title += FormatText(" %dx%dx%d)", CurrentImage.Width, CurrentImage.Height, TitleBitsPerPixel());
    }
    ThePlatform().SetWindowTitle(window, title);
}
