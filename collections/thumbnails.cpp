/*
 * Builds thumbnail sheets. GenerateThumbnailSheet walks the FileList from NextSheetFile and loads
 * each picture through the load pipeline with its display hook switched off. DrawThumbnail then
 * copies a nearest-neighbour reduction and 8x8 labels into a white 24-bit buffer, which becomes
 * the CurrentImage's pixel memory. ComputeSheetLayout must run first: it fills SheetLayout, whose
 * sizes and margins every drawing step and SheetCellIndex read. SheetCells maps each cell back to
 * its list index, and KeepSheet/RestoreKeptSheet move the sheet's pixels aside while one picture
 * from it is shown. Cell rows are counted from the bottom because the buffer is a bottom-up
 * bitmap.
 */
#include "collections/thumbnails.h"

#include <algorithm>
#include <cstring>

#include "collections/file_list.h"
#include "core/load_pipeline.h"
#include "core/messages.h"
#include "core/settings_record.h"
#include "core/text.h"
#include "resources/font8x8.h"

ThumbnailSettingsRecord ThumbnailSettings;
SheetLayoutRecord SheetLayout;
int SheetNumber = -1;
std::size_t NextSheetFile = 0;
std::vector<std::size_t> SheetCells;
bool SampledSheetLoads = true;

namespace {

// The sheet set aside while a picture opened from it is shown.
struct KeptSheetRecord {
    PixelBlock Bits;
    std::uint64_t BitsSize = 0;
    // A copy of DibHeaderSize bytes of the sheet's Dib header, given back to the CurrentImage by
    // RestoreKeptSheet.
    std::unique_ptr<std::uint8_t[]> Header;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::string Title;
};
KeptSheetRecord KeptSheet;

// The part of a list file's line after its last '\', '/' or ':'.
std::string_view LabelOf(const std::string& entry)
{
    // Cuts after the last separator of any kind, so "/pics/a.jpg" gives "a.jpg" and "C:x.bmp"
    // gives "x.bmp"; a name without one is returned whole.
    const std::size_t cut = entry.find_last_of("\\/:");
    return cut == std::string::npos ? std::string_view(entry) : std::string_view(entry).substr(cut + 1);
}

const char* CompressionText(std::int32_t compression)
{
    // Every value other than 0 and 1 is labelled RLE4.
    return compression == 0 ? " RGB" : compression == 1 ? " RLE8" : " RLE4";
}

struct Cell {
    int Column = 0;
    int Row = 0; // counted from the bottom
};

// Draws `text` centred over the cell's thumbnail at label row `y`; gives the left edge used.
int DrawCentred(const Cell& cell, std::string_view text, int y, std::uint8_t* pixels)
{
    const SheetLayoutRecord& l = SheetLayout;
    const int width = static_cast<int>(text.size()) * 8;
    // Centres within the thumbnail's column. With ThumbWidth 100, HorMargin 20 and a 5-character
    // text (40 px) in column 2: x = 30 + 240 + 10 = 280.
    const int x = (l.ThumbWidth - width) / 2 + (l.ThumbWidth + l.HorMargin) * cell.Column + l.HorMargin / 2;
    DrawText8x8(x, y, text, pixels, l.SheetWidth, l.SheetHeight, 0);
    return x;
}

// One cell: the picture in the CurrentImage scaled by nearest neighbour, and its labels.
// Only the rows ThumbnailSource gives for the thumbnail's height are read, so a load that
// filled just those (SampledLoad) draws the same cell as a full one.
void DrawThumbnail(std::uint8_t* pixels, const Cell& cell, std::string_view label, bool failed)
{
    const SheetLayoutRecord& l = SheetLayout;
    const int tw = l.ThumbWidth;
    const int th = l.ThumbHeight;
    const int hm = l.HorMargin;
    const int vm = l.VertMargin;
    const std::uint64_t sheetStride = DibStride(l.SheetWidth, 24);
    const std::uint32_t pictureWidth = CurrentImage.Width;
    const std::uint32_t pictureHeight = CurrentImage.Height;

    if (!failed && pictureWidth > 0 && pictureHeight > 0 && CurrentImage.DibBits) {
        const FittedSize fitted = FitIntoBox(l.ThumbWidth, l.ThumbHeight, pictureWidth, pictureHeight);
        const int nw = fitted.Width;
        const int nh = fitted.Height;
        // Bottom edge of the picture in this bottom-up buffer: the cell's base row plus the
        // vertical margin, lowered 8 rows, then raised by half the unused height so short pictures
        // sit centred vertically.
        const int top = (th + vm) * cell.Row + vm - 8 + (th - nh) / 2;
        const int left = (tw - nw) / 2 + (tw + hm) * cell.Column + hm / 2;
        const std::uint64_t pictureStride = DibStride(pictureWidth, 24);
        // The source column of each thumbnail column is the same for every row.
        std::vector<std::uint32_t> sourceOffset(static_cast<std::size_t>(std::max(nw, 0)));
        for (int x = 0; x < nw; ++x)
            sourceOffset[static_cast<std::size_t>(x)] = 3 * ThumbnailSource(pictureWidth, nw, x);
        // Clips columns to the sheet once for all rows; rows are clipped one by one below.
        const int firstX = std::max(0, -left);
        const int endX = std::min(nw, static_cast<int>(l.SheetWidth) - left);
        for (int y = 0; y < nh; ++y) {
            const int sheetRow = top + y;
            if (sheetRow < 0 || sheetRow >= l.SheetHeight)
                continue;
            // Only the rows ThumbnailSource picks are read, which is why a SampledLoad that filled
            // just those rows is enough.
            const std::uint64_t sourceRow = ThumbnailSource(pictureHeight, nh, y);
            const std::uint8_t* from = CurrentImage.DibBits.get() + sourceRow * pictureStride;
            std::uint8_t* to = pixels + sheetRow * sheetStride + 3 * static_cast<std::int64_t>(left);
            for (int x = firstX; x < endX; ++x)
                std::memcpy(to + 3 * x, from + sourceOffset[static_cast<std::size_t>(x)], 3);
        }
    }

    // Labels sit below the picture: DrawText8x8 fills rows labelY-8 to labelY-1, while a
    // full-height picture starts at labelY+2.
    const int labelY = (th + vm) * cell.Row + vm - 10;
    const std::size_t perLine = static_cast<std::size_t>(tw / 8);
    if (ThumbnailSettings.ShowFileName) {
        std::string_view text = label;
        // A name wider than the cell keeps only the characters that fit whole. With ThumbWidth
        // 100, perLine is 12 (96 px).
        const bool cut = text.size() * 8 > static_cast<std::size_t>(tw);
        if (cut)
            text = text.substr(0, perLine);
        const int x = DrawCentred(cell, text, labelY, pixels);
        if (failed)
            DrawCentred(cell, "Error", labelY + th / 2, pixels);
        // The second line holds at most the next perLine characters and starts at the first line's
        // left edge, 12 rows lower.
        if (ThumbnailSettings.WrapLongNames && cut) {
            std::string_view rest = label.substr(perLine);
            rest = rest.substr(0, perLine);
            DrawText8x8(x, labelY - 12, rest, pixels, l.SheetWidth, l.SheetHeight, 0);
        }
    } else if (failed) {
        DrawCentred(cell, "Error", labelY + th / 2, pixels);
    }
    if (ThumbnailSettings.ShowDimensions && !failed) {
        const std::string size = FormatText("%d * %d", static_cast<int>(pictureWidth), static_cast<int>(pictureHeight));
        // Dimensions go under the name, one line lower again when a wrapped second line may be
        // there.
        DrawCentred(cell, size, ThumbnailSettings.WrapLongNames ? labelY - 22 : labelY - 12, pixels);
    }
}

} // namespace

int ComputeSheetLayout(int screenWidth, int screenHeight)
{
    const ThumbnailSettingsRecord& s = ThumbnailSettings;
    // Unknown SheetSize letters leave 800 x 600; unknown ThumbnailSize letters, 'C' among them,
    // leave 120.
    int sheetWidth = 800;
    int sheetHeight = 600;
    switch (s.SheetSize) {
    case 'A': sheetWidth = screenWidth; sheetHeight = screenHeight; break;
    // 'B' keeps whatever sheet size SheetLayout already holds.
    case 'B': sheetWidth = SheetLayout.SheetWidth; sheetHeight = SheetLayout.SheetHeight; break;
    case 'C': sheetWidth = 640; sheetHeight = 480; break;
    case 'D': sheetWidth = 480; sheetHeight = 640; break;
    case 'E': sheetWidth = 800; sheetHeight = 600; break;
    case 'F': sheetWidth = 600; sheetHeight = 800; break;
    case 'G': sheetWidth = 1024; sheetHeight = 768; break;
    case 'H': sheetWidth = 768; sheetHeight = 1024; break;
    case 'Z': sheetWidth = s.CustomSheetWidth; sheetHeight = s.CustomSheetHeight; break;
    default: break;
    }
    int thumbWidth = 120;
    int thumbHeight = 120;
    switch (s.ThumbnailSize) {
    case 'A': thumbWidth = thumbHeight = 90; break;
    case 'B': thumbWidth = thumbHeight = 100; break;
    case 'D': thumbWidth = thumbHeight = 160; break;
    // Square thumbnails using 85% of the sheet width across the chosen count: 800 wide and 6
    // across gives 680 / 6 = 113.
    case 'E': thumbWidth = thumbHeight = s.ThumbnailsAcross == 0 ? 0 : (sheetWidth * 85 / 100) / s.ThumbnailsAcross; break;
    case 'Z': thumbWidth = s.CustomThumbWidth; thumbHeight = s.CustomThumbHeight; break;
    default: break;
    }
    // The sizes are stored before they are checked, so the caller's warning can show the rejected
    // values.
    SheetLayout.SheetWidth = static_cast<std::uint16_t>(std::clamp(sheetWidth, 0, 65535));
    SheetLayout.SheetHeight = static_cast<std::uint16_t>(std::clamp(sheetHeight, 0, 65535));
    SheetLayout.ThumbWidth = static_cast<std::uint16_t>(std::clamp(thumbWidth, 0, 65535));
    SheetLayout.ThumbHeight = static_cast<std::uint16_t>(std::clamp(thumbHeight, 0, 65535));

    // Label rows reserved per cell: 10 for the name, plus 10 each for a wrapped line and for the
    // dimensions.
    const int reserve = s.WrapLongNames && s.ShowDimensions ? 30 : (s.WrapLongNames || s.ShowDimensions) ? 20 : 10;
    if (thumbWidth > sheetWidth || thumbWidth <= 9 || sheetWidth <= 9)
        return -1;
    if (thumbHeight > sheetHeight || thumbHeight <= 9 || sheetHeight <= 9)
        return -1;
    // With an 800 x 600 sheet, 100-pixel thumbnails and reserve 10: rows = 600 / 122 = 4 and
    // columns = 800 / 110 = 7.
    const int rows = sheetHeight / (reserve + thumbHeight + 12);
    const int columns = sheetWidth / (thumbWidth + 10);
    if (rows == 0 || columns == 0)
        return -1;
    SheetLayout.Rows = static_cast<std::uint16_t>(rows);
    SheetLayout.Columns = static_cast<std::uint16_t>(columns);
    // Margins share out the space the thumbnails leave. In that example HorMargin = (800 - 700) /
    // 7 = 14 and VertMargin = (600 - 400) / 4 = 50.
    SheetLayout.HorMargin = static_cast<std::uint16_t>((sheetWidth - thumbWidth * columns) / columns);
    SheetLayout.VertMargin = static_cast<std::uint16_t>((sheetHeight - thumbHeight * rows) / rows);
    return 0;
}

void DrawText8x8(int x, int y, std::string_view text, std::uint8_t* pixels, int width, int height,
                 std::uint8_t colour)
{
    // Space plus tab, line feed, vertical tab, form feed and carriage return count as white space
    // for trimming.
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    const std::uint64_t stride = DibStride(static_cast<std::uint64_t>(std::max(width, 0)), 24);
    for (std::size_t k = 0; k < text.size(); ++k) {
        // Each byte of the text picks its own 8-byte glyph, so all 256 values index the table.
        const std::uint8_t* glyph = Font8x8[static_cast<unsigned char>(text[k])];
        const int left = x + 8 * static_cast<int>(k);
        for (int line = 0; line < 8; ++line) {
            const int row = y - 1 - line; // glyph byte 0 on the top row y - 1
            if (row <= 0 || row >= height)
                continue;
            for (int bit = 0; bit < 8; ++bit) {
                const int column = left + bit;
                // Bit 0x80 of a glyph byte is the leftmost pixel; clear bits leave the background
                // untouched.
                if (column < 0 || column >= width || !(glyph[line] & (0x80 >> bit)))
                    continue;
                // All three bytes get the same value, so `colour` is a grey level (0 is black).
                std::memset(pixels + row * stride + 3 * static_cast<std::uint64_t>(column), colour, 3);
            }
        }
    }
}

std::string SheetName()
{
    return FormatText("Sheet%02d", SheetNumber);
}

int GenerateThumbnailSheet(WindowHandle window, int screenWidth, int screenHeight, bool listStale,
                           const std::string& caption)
{
    // Stays off after the sheet is built; nothing here restores it.
    Settings.GIFAnimation = false;
    if (ComputeSheetLayout(screenWidth, screenHeight) < 0) {
        ShowWarning(window,
                    FormatText("Illegal Thumbnail or Sheet Sizes\nSheet = %d * %d, Thumbnail = %d * %d",
                               SheetLayout.SheetWidth, SheetLayout.SheetHeight, SheetLayout.ThumbWidth,
                               SheetLayout.ThumbHeight),
                    caption);
        return -1;
    }
    const SheetLayoutRecord layout = SheetLayout;
    const std::uint64_t stride = DibStride(layout.SheetWidth, 24);
    // The buffer has 100 spare rows and columns beyond stride * height. This whole size becomes
    // DibBitsSize, e.g. 800 x 600 allocates 900 * 700 * 3 = 1,890,000 bytes.
    const std::uint64_t bytes = (static_cast<std::uint64_t>(layout.SheetWidth) + 100) *
                                (static_cast<std::uint64_t>(layout.SheetHeight) + 100) * 3;
    PixelBlock sheet = bytes <= PixelMemoryLimit ? AllocatePixelBlock(bytes) : PixelBlock{};
    if (!sheet) {
        ShowWarning(window, FormatText("Can't allocate memory for %ld pixels", static_cast<long>(bytes)), caption);
        return -1;
    }

    // NextSheetFile is 0 both before the first sheet and after the last one, so starting over
    // always rereads the list and restarts numbering.
    if (NextSheetFile == 0 || listStale) {
        NextSheetFile = 0;
        SheetNumber = -1;
        ResetFileListPosition();
        // A list file's names are kept as read; only a folder list is rebuilt before sorting.
        if (!ListMode)
            BuildFileList(window);
        SortFileList();
    }
    // The first sheet after a reset becomes number 0.
    ++SheetNumber;
    // A white background: cells with no picture or a failed load stay white.
    std::memset(sheet.get(), 0xFF, stride * layout.SheetHeight);

    // The pictures are read only to be drawn small: the window does not show each of them.
    const auto showLoaded = LoadHooks.ShowLoaded;
    LoadHooks.ShowLoaded = nullptr;
    SheetCells.clear();
    const std::size_t first = NextSheetFile;
    const std::size_t count = FileList.Entries.size();
    // Cell rows are filled from the top (highest row number) downward, so SheetCells ends up top
    // row first, left to right, as SheetCellIndex expects.
    for (int r = layout.Rows - 1; r >= 0; --r) {
        for (int c = 0; c < layout.Columns; ++c) {
            // Thumbnail databases and list files are not pictures of their own.
            std::uint32_t kind = 0;
            // Entries whose kind cannot be found, and kinds 11 and 12, are passed over without
            // taking a cell. They still count in the title's range.
            while (NextSheetFile < count) {
                const std::string& name = FileList.Entries[NextSheetFile].Name;
                if (FileKindFromName(name, kind) >= 0 && kind != 11 && kind != 12)
                    break;
                ++NextSheetFile;
            }
            // Once the list is used up, each remaining row breaks out at its first cell, leaving
            // the rest of the sheet white.
            if (NextSheetFile >= count)
                break;
            const std::size_t index = NextSheetFile++;
            const std::string label(ListMode ? LabelOf(FileList.Entries[index].Name)
                                             : std::string_view(FileList.Entries[index].Name));
            std::string path = FileListPath(index);
            CurrentImage.FileKind = kind;
            // A reader that can (JPEG) decodes only the rows the thumbnail samples.
            if (SampledSheetLoads)
                SampledLoad = SampledLoadRecord{layout.ThumbWidth, layout.ThumbHeight};
            // A cell is marked failed, drawn as "Error" with no picture, when the load fails,
            // yields no pixels or is not 24 bits per pixel.
            const bool failed = LoadImageFile(window, path) < 0 || !CurrentImage.DibBits ||
                                CurrentImage.BitsPerPixel != 24;
            // Cleared after every load so later loads outside the sheet read whole pictures.
            SampledLoad = SampledLoadRecord{};
            DrawThumbnail(sheet.get(), Cell{c, r}, label, failed);
            SheetCells.push_back(index);
        }
    }
    LoadHooks.ShowLoaded = showLoaded;

    // Kind and compression of the last picture loaded feed the title; kind 2 is reported as 8
    // bits, every other kind as 24.
    const std::uint32_t lastKind = CurrentImage.FileKind;
    const std::int32_t lastCompression = CurrentImage.Compression;
    FreeDib();
    CurrentImage.Width = layout.SheetWidth;
    CurrentImage.Height = layout.SheetHeight;
    CurrentImage.BitsPerPixel = 24;
    CurrentImage.OneBytePerPixel = false;
    // AllocateDib sets up the Dib for the sheet's size. Its pixel memory is then replaced by the
    // sheet buffer, whose larger size is recorded instead.
    if (AllocateDib(window, "Generating Thumbnails") < 0)
        return -1;
    // The sheet buffer has the Dib's size and form: it becomes the pixel memory itself.
    CurrentImage.DibBits = std::move(sheet);
    CurrentImage.DibBitsSize = bytes;
    CreateDisplayPalette(window, caption);

    // The range is 0-based: "Thumbnails 0 to 28 of 40" means list indexes 0 to 27 were used,
    // skipped entries included.
    CurrentImage.Title = FormatText("QOB ThumbNails (Sheet%02d %dx%dx%d%s Thumbnails %d to %d of %d)", SheetNumber,
                                    layout.SheetWidth, layout.SheetHeight, lastKind == 2 ? 8 : 24,
                                    CompressionText(lastCompression), static_cast<int>(first),
                                    static_cast<int>(NextSheetFile), static_cast<int>(count));
    // Wrapping to 0 makes the next call start again at the first file.
    if (NextSheetFile >= count)
        NextSheetFile = 0;
    return 0;
}

// Divides the sheet evenly, ignoring margins. On 800 x 600 with 4 rows and 7 columns, (350, 200)
// gives row 1 and column 3 (2450 / 800), so cell 10.
long SheetCellIndex(int x, int y)
{
    const SheetLayoutRecord& l = SheetLayout;
    const std::size_t count = FileList.Entries.size();
    if (count == 0 || l.SheetWidth == 0 || l.SheetHeight == 0)
        return -1;
    const std::int64_t row = static_cast<std::int64_t>(std::max(y, 0)) * l.Rows / l.SheetHeight;
    const std::int64_t column = static_cast<std::int64_t>(std::max(x, 0)) * l.Columns / l.SheetWidth;
    const std::int64_t cell = row * l.Columns + column;
    // A generated sheet knows which file each cell shows; a loaded database holds only the
    // sheet's own files, in cell order.
    std::int64_t index = cell;
    // A click past the last drawn cell maps to the last drawn file.
    if (!SheetCells.empty())
        index = static_cast<std::int64_t>(SheetCells[static_cast<std::size_t>(
            std::min<std::int64_t>(cell, static_cast<std::int64_t>(SheetCells.size()) - 1))]);
    else
        index += static_cast<std::int64_t>(std::max(SheetNumber, 0)) * l.Rows * l.Columns;
    // Never beyond the last FileList entry.
    return static_cast<long>(std::min<std::int64_t>(index, static_cast<std::int64_t>(count) - 1));
}

int KeepSheet(WindowHandle window)
{
    // Allocated before anything moves, so a failed allocation leaves the CurrentImage as it was.
    KeptSheet.Header.reset(new (std::nothrow) std::uint8_t[DibHeaderSize]);
    if (!KeptSheet.Header) {
        ShowWarning(window, "Can't allocate DIB memory. Using windows default palette", "Thumbs");
        return -1;
    }
    if (CurrentImage.DibHeader)
        std::memcpy(KeptSheet.Header.get(), CurrentImage.DibHeader.get(), DibHeaderSize);
    // The sheet's pixel memory itself is set aside; the next load allocates its own.
    KeptSheet.Bits = std::move(CurrentImage.DibBits);
    KeptSheet.BitsSize = CurrentImage.DibBitsSize;
    KeptSheet.Width = CurrentImage.Width;
    KeptSheet.Height = CurrentImage.Height;
    KeptSheet.Title = CurrentImage.Title;
    // The CurrentImage keeps its size and title but no longer owns pixel memory.
    CurrentImage.DibBitsSize = 0;
    return 0;
}

int RestoreKeptSheet()
{
    // Nothing to restore unless KeepSheet ran and nothing cleared it since.
    if (!KeptSheet.Bits)
        return -1;
    FreeDib();
    CurrentImage.Width = KeptSheet.Width;
    CurrentImage.Height = KeptSheet.Height;
    CurrentImage.BitsPerPixel = 24;
    CurrentImage.Compression = 0;
    CurrentImage.DibHeader = std::move(KeptSheet.Header);
    CurrentImage.DibBits = std::move(KeptSheet.Bits);
    CurrentImage.DibBitsSize = KeptSheet.BitsSize;
    // The restored title names only the sheet and its size, not the range of files on it.
    CurrentImage.Title = FormatText("QOB ThumbNails (Sheet%02d %dx%dx24 RGB)", SheetNumber, CurrentImage.Width,
                                    CurrentImage.Height);
    // Clears the record its fields were moved out of, so a second restore returns -1.
    ForgetKeptSheet();
    return 0;
}

void ForgetKeptSheet()
{
    KeptSheet = KeptSheetRecord{};
}

void ResetThumbnailState()
{
    // Returns every setting, the layout, the sheet position and any kept sheet to the values they
    // have at start-up.
    ThumbnailSettings = ThumbnailSettingsRecord{};
    SheetLayout = SheetLayoutRecord{};
    SheetNumber = -1;
    NextSheetFile = 0;
    SheetCells.clear();
    SampledSheetLoads = true;
    ForgetKeptSheet();
}
