#include "formats/format_table.h"

#include "formats/bmp.h"

const FormatReader* ReaderForKind(std::uint32_t kind)
{
    static const FormatReader Bmp{ReadBmpHeader, ReadBmpPixels, false};
    switch (kind) {
    case 0: return &Bmp;
    default: return nullptr;
    }
}

const FormatWriter* WriterForKind(std::uint32_t kind)
{
    static const FormatWriter Bmp{WriteBmpFile, "BMP Viewer"};
    switch (kind) {
    case 0: return &Bmp;
    default: return nullptr;
    }
}
