// Thumbnail sheets: the FileList drawn as small copies in a grid on a new 24-bit picture,
// labelled in the built-in 8 x 8 font, one sheet per command; and the geometry the
// thumbnail database stores so that a click on a cell finds its file again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/current_image.h"
#include "platform/platform.h"

// The choices of the ThumbNail Setup dialog (kept for the session only).
struct ThumbnailSettingsRecord {
    char SheetSize = 'A';     // 'A' full screen, 'B' print page, 'C'..'H' fixed, 'Z' custom
    char ThumbnailSize = 'B'; // 'A' 90, 'B' 100, 'C' 120, 'D' 160, 'E' across the page, 'Z' custom
    std::uint16_t ThumbnailsAcross = 6;
    std::uint16_t PrintPagePercent = 50;
    std::uint16_t CustomSheetWidth = 0;
    std::uint16_t CustomSheetHeight = 0;
    std::uint16_t CustomThumbWidth = 0;
    std::uint16_t CustomThumbHeight = 0;
    bool ShowFileName = true;
    bool WrapLongNames = false;
    bool ShowDimensions = false;
};
extern ThumbnailSettingsRecord ThumbnailSettings;

struct SheetLayoutRecord {
    std::uint16_t SheetWidth = 0;
    std::uint16_t SheetHeight = 0;
    std::uint16_t ThumbWidth = 0;
    std::uint16_t ThumbHeight = 0;
    std::uint16_t Rows = 0;
    std::uint16_t Columns = 0;
    std::uint16_t HorMargin = 0;
    std::uint16_t VertMargin = 0;
};
extern SheetLayoutRecord SheetLayout;

extern int SheetNumber;            // the sheet last generated, from 0
extern std::size_t NextSheetFile;  // the FileList index where the next sheet starts
// The FileList index drawn in each cell of the sheet shown, in sheet order (top row
// first, left to right). Files that are never drawn (databases, list files) take no cell.
extern std::vector<std::size_t> SheetCells;
// True (the default): each picture of a sheet is loaded only in the rows its thumbnail
// samples, where its reader can (SampledLoad); false: full loads, the same sheet.
extern bool SampledSheetLoads;

// Sheet and thumbnail sizes from the settings; `screenWidth` x `screenHeight` is the usable
// screen of the full-screen choice. 0, or -1 when the sizes cannot make a sheet.
int ComputeSheetLayout(int screenWidth, int screenHeight);

// Draws `text` (leading and trailing white space removed) with the glyphs' bottom rows on
// row y - 8 and their top rows on y - 1 of a bottom-up 24-bit picture whose rows are padded
// to 4 bytes. Pixels outside the picture are skipped.
void DrawText8x8(int x, int y, std::string_view text, std::uint8_t* pixels, int width, int height,
                 std::uint8_t colour);

// Builds the next sheet and makes it the CurrentImage, titled with the sheet's range. The
// list is read again first when the sheet starts at the beginning or `listStale` (a folder
// list is rescanned; a list file's is only sorted). The caller shows the sheet and names
// it with SheetName(). 0 or -1 (reported with `caption`).
int GenerateThumbnailSheet(WindowHandle window, int screenWidth, int screenHeight, bool listStale,
                           const std::string& caption);
std::string SheetName();

// The FileList index of the cell under sheet pixel (x, y) (top-left origin); -1 when the
// list is empty or there is no sheet.
long SheetCellIndex(int x, int y);

// The sheet aside while a picture opened from it is shown, and back again.
int KeepSheet(WindowHandle window);
// 0, or -1 when nothing was kept.
int RestoreKeptSheet();
void ForgetKeptSheet();

void ResetThumbnailState();
