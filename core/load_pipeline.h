// The load pipeline: one call turns a picture file into the CurrentImage and shows it.
//
// The file kind comes from the name; the whole file is read into the FileBuffer (except
// for the kinds whose reader opens the file itself); the kind's reader runs in two
// phases with the pixel memory allocated in between; the post-load chain brings the
// picture to 24 bits (or to the display's colours on a palette display).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/current_image.h"
#include "core/format_registry.h"
#include "platform/platform.h"

// The whole input file in memory with a read position and an end position. The block is
// 32768 bytes larger than the file and its spare bytes are zero.
struct FileBufferRecord {
    std::unique_ptr<std::uint8_t[]> Block;
    std::size_t ReadPos = 0;  // offset of the next byte to read
    std::size_t FileEnd = 0;  // offset just past the file's last byte (the file's length)

    const std::uint8_t* Data() const { return Block.get(); }
    // The file's bytes from ReadPos to FileEnd.
    std::span<const std::uint8_t> Remaining() const
    {
        return {Block.get() + ReadPos, FileEnd - ReadPos};
    }
    std::span<const std::uint8_t> Whole() const { return {Block.get(), FileEnd}; }
};

extern FileBufferRecord FileBuffer;
constexpr std::size_t FileBufferSpare = 32768;

// The directory (with its trailing '/') of the last file chosen in the Open dialog.
extern std::string LastInputDir;

// Loads `path` (edited in place: quotes and trailing blanks removed) into the
// CurrentImage and shows it. Returns 0 or more on success, negative on failure.
int LoadImageFile(WindowHandle window, std::string& path);

// The same load of a file whose bytes are in memory already (tests and fuzz targets): the
// FileBuffer is filled from `bytes` and `path` only names the file. A reader that opens its
// file itself (ReadsFileItself) still opens `path`.
int LoadImageBytes(WindowHandle window, std::string& path, std::span<const std::uint8_t> bytes);

// The file kind for a name, tested in the program's order anywhere in the whole path.
int FileKindFromName(const std::string& name, std::uint32_t& kind);

// Fills the FileBuffer with the whole file.
int ReadWholeFile(WindowHandle window, const std::string& path, const std::string& caption);

// Opens a picture file for reading without ever waiting on it: only a regular file is
// opened (a FIFO named like a picture would otherwise block the program until something
// writes to it). Returns the descriptor, or -1 with `notRegular` telling whether the path
// names something other than a regular file. The readers that open their file themselves
// use it too, and report a path that is not a regular file with ShowCantOpenFile.
int OpenRegularFile(const std::string& path, bool& notRegular);
// The pipeline's message for a file that cannot be opened: "\nCan't open file: <%s>",
// caption "View".
void ShowCantOpenFile(WindowHandle window, const std::string& path);

void FreeFileBuffer();

// Fills the FileBuffer from bytes already in memory (tests and fuzz targets).
void SetFileBuffer(std::span<const std::uint8_t> bytes);

// The line writer: stores one row (0 = top) of the picture being loaded. `row` is the
// caller's buffer; it is changed in place and must hold at least RowBufferSize() bytes.
int StoreImageRow(WindowHandle window, std::uint8_t* row, std::uint32_t width, std::uint32_t rowNumber,
                  const std::string& path, const std::string& caption);

// The least size of a row buffer handed to StoreImageRow for the current picture.
std::size_t RowBufferSize();

// For a reader that decodes 24-bit rows straight into the pixel memory, in its blue,
// green, red order, instead of handing them to StoreImageRow: where row `rowNumber`
// (0 = top) of the picture being loaded goes, or nullptr when the picture is not held at
// 24 bits or has no such row. Once rows are filled the reader calls NoteRowsStored,
// which shows the same progress and keeps the same record as StoreImageRow.
std::uint8_t* ImageRowTarget(std::uint32_t rowNumber);
void NoteRowsStored(WindowHandle window, std::uint32_t firstRow, std::uint32_t count);

// Resets the progress of StoreImageRow and its record of the rows stored (the pipeline
// does this before each pixel phase).
void ResetLoadProgress();

// The memory rows StoreImageRow has stored since ResetLoadProgress (empty when none).
MemoryRowRange StoredMemoryRows();

// The Open dialog.
void InitOpenPictureDialog(WindowHandle window);
int OpenPictureDialog(WindowHandle window, std::string& path);

// Largest width or height a picture may have.
constexpr std::uint32_t MaxPictureSide = 65535;

// A load made only to draw the picture small (a cell of a thumbnail sheet): the picture is
// fitted into a box of BoxWidth x BoxHeight and sampled by nearest neighbour, so only the
// rows ThumbnailSource gives for its fitted height are ever read. A reader that can
// skip rows and still decode the others exactly as a full load does may leave the rest of
// the pixel memory as allocated (zero); it then sets RowsSkipped. The picture keeps its
// own size. A box of 0 x 0 asks for a normal load.
struct SampledLoadRecord {
    std::uint32_t BoxWidth = 0, BoxHeight = 0;
    bool RowsSkipped = false;
};
extern SampledLoadRecord SampledLoad;

// The size a width x height picture takes fitted into a box of boxWidth x boxHeight: each
// side times min(boxWidth / width, boxHeight / height), truncated (larger than the picture
// when the picture is smaller than the box). 0 x 0 for an empty picture.
struct FittedSize {
    int Width = 0, Height = 0;
};
FittedSize FitIntoBox(std::uint32_t boxWidth, std::uint32_t boxHeight, std::uint32_t width, std::uint32_t height);

// The pixel a thumbnail side `thumbnailSide` long samples at its place `k` from a picture
// side `side` long, by nearest neighbour: a row counted as the pixel memory counts them
// (from the bottom), or a column.
inline std::uint32_t ThumbnailSource(std::uint32_t side, int thumbnailSide, int k)
{
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(side) * static_cast<std::uint64_t>(k)) /
                                      static_cast<std::uint64_t>(thumbnailSide));
}

// --- Where the rest of the program joins a load ----------------------------------------
// Set once at start-up by the program's composition (app/connections.cpp). An empty list
// or a null hook means nothing to do at that point.
using LoadStepHook = void (*)(WindowHandle window);
struct LoadHooksRecord {
    // Before anything is read: what belongs to the old picture is forgotten (a kept
    // reduction, the pixel-colour mode).
    std::vector<LoadStepHook> LoadStarting;
    // Once the file is in memory, before the header phase: playback of an old animation
    // stops and its frames go.
    std::vector<LoadStepHook> ReadingStarts;
    // After a header phase that succeeded: the display mode for the new picture, a kept
    // Exif block that a picture of this kind does not carry.
    std::vector<void (*)(WindowHandle window, const FormatReader& reader)> HeaderRead;
    // The reduction to a palette display's colours (1, 4 or 8 bits by DitherMethod).
    int (*ReduceForDisplay)(WindowHandle window, int bits, const std::string& path,
                            const std::string& caption) = nullptr;
    // An animated kind with the GIFAnimation setting on: the animation player takes the
    // decoded frames and shows the first; 0, or negative when it could not.
    int (*StartAnimation)(WindowHandle window, const std::string& name) = nullptr;
    // The loaded picture is shown: window size, title, the current ViewMode.
    void (*ShowLoaded)(WindowHandle window, const std::string& path) = nullptr;
};
extern LoadHooksRecord LoadHooks;

// --- Shared by the readers --------------------------------------------------------------

// A zero-filled block of `bytes` bytes, or nullptr when it cannot be had.
std::unique_ptr<std::uint8_t[]> ZeroedBytes(std::uint64_t bytes);
// Shows "Not enough memory: %d bytes for line buffer in <kind> file: <path>" and returns
// -1. `kindName` is the file kind as the messages name it ("BMP", "Targa", ...).
int ReportLineBufferMemory(WindowHandle window, std::uint64_t bytes, const char* kindName, const std::string& path,
                           const std::string& caption);
// A zero-filled line buffer of `bytes` bytes; nullptr after the message above, which
// reports `reported` bytes.
std::unique_ptr<std::uint8_t[]> AllocateLineBuffer(WindowHandle window, std::uint64_t bytes, std::uint64_t reported,
                                                   const char* kindName, const std::string& path,
                                                   const std::string& caption);
