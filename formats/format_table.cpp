#include "formats/format_table.h"

#include "formats/bmp.h"
#include "formats/gif.h"

const FormatReader* ReaderForKind(std::uint32_t kind)
{
    static const FormatReader Bmp{ReadBmpHeader, ReadBmpPixels, false};
    static const FormatReader Gif{ReadGifHeader, ReadGifPixels, false};
    switch (kind) {
    case 0: return &Bmp;
    case 2: return &Gif;
    default: return nullptr;
    }
}

const FormatWriter* WriterForKind(std::uint32_t kind)
{
    static const FormatWriter Bmp{WriteBmpFile, "BMP Viewer"};
    static const FormatWriter Gif{WriteGif, "GIF Viewer"};
    switch (kind) {
    case 0: return &Bmp;
    case 2: return &Gif;
    default: return nullptr;
    }
}
