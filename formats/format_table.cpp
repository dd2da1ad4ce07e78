#include "formats/format_table.h"

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/tga.h"

const FormatReader* ReaderForKind(std::uint32_t kind)
{
    static const FormatReader Bmp{ReadBmpHeader, ReadBmpPixels, false};
    static const FormatReader Pcx{ReadPcxHeader, ReadPcxRows, false};
    static const FormatReader Tga{ReadTgaHeader, ReadTgaRows, false};
    switch (kind) {
    case 0: return &Bmp;
    case 3: return &Pcx;
    case 5: return &Tga;
    default: return nullptr;
    }
}

const FormatWriter* WriterForKind(std::uint32_t kind)
{
    static const FormatWriter Bmp{WriteBmpFile, "BMP Viewer"};
    static const FormatWriter Tga{WriteTga, "TGA Viewer"};
    switch (kind) {
    case 0: return &Bmp;
    case 5: return &Tga;
    default: return nullptr;
    }
}
