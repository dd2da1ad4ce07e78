#include "formats/format_table.h"

#include "formats/bmp.h"
#include "formats/png.h"
#include "formats/tiff.h"

const FormatReader* ReaderForKind(std::uint32_t kind)
{
    static const FormatReader Bmp{ReadBmpHeader, ReadBmpPixels, false};
    static const FormatReader Tiff{ReadTiffHeader, ReadTiffRows, true};
    static const FormatReader Png{ReadPngHeader, ReadPngRows, true};
    switch (kind) {
    case 0: return &Bmp;
    case 6: return &Tiff;
    case 10: return &Png;
    default: return nullptr;
    }
}

const FormatWriter* WriterForKind(std::uint32_t kind)
{
    static const FormatWriter Bmp{WriteBmpFile, "BMP Viewer"};
    static const FormatWriter Png{WritePng, "PNG Viewer"};
    switch (kind) {
    case 0: return &Bmp;
    case 10: return &Png;
    default: return nullptr;
    }
}
