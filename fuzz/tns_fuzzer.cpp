// The thumbnail database: the input is read as a database header on its own, then loaded
// as a .tns file through the load pipeline (header, then the JPEG sheet), and every cell
// of the layout it gave is clicked through the cell lookup. Sheets whose frame header
// announces more than the fuzz picture cap are not decoded.
#include <cstddef>
#include <cstdint>
#include <span>

#include "collections/file_list.h"
#include "collections/thumbnails.h"
#include "collections/tns_database.h"
#include "core/load_pipeline.h"
#include "fuzz/fuzz_support.h"

namespace {

// Every cell corner of the sheet, and points past its edges.
void ClickEverywhere()
{
    const SheetLayoutRecord& l = SheetLayout;
    volatile long sink = 0;
    const int rows = l.Rows > 64 ? 64 : l.Rows, columns = l.Columns > 64 ? 64 : l.Columns;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            const int x = l.Columns ? c * l.SheetWidth / l.Columns : c;
            const int y = l.Rows ? r * l.SheetHeight / l.Rows : r;
            const long index = SheetCellIndex(x, y);
            if (index >= 0)
                sink = sink + static_cast<long>(FileListPath(static_cast<std::size_t>(index)).size());
        }
    sink = sink + SheetCellIndex(-5, 70000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietPlatform();
    ResetThumbnailState();
    SetFileBuffer(std::span<const std::uint8_t>(data, size));
    if (ReadTnsHeader(nullptr, "/d/input.tns") == 0) {
        if (FileBuffer.ReadPos > FileBuffer.FileEnd)
            __builtin_trap();
        SheetLayout.SheetWidth = 640;
        SheetLayout.SheetHeight = 480;
        ClickEverywhere();
    }
    FreeFileBuffer();
    if (JpegFramePixels(data, size) > FuzzMaxPixels)
        return 0;
    FuzzLoad(data, size, ".tns");
    ClickEverywhere();
    FileList.Entries.clear();
    return 0;
}
