#include "formats/format_table.h"

#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/png.h"
#include "formats/tga.h"
#include "formats/tiff.h"

const FormatReader* ReaderForKind(std::uint32_t kind)
{
    static const FormatReader Bmp{ReadBmpHeader, ReadBmpPixels, false};
    static const FormatReader Gif{ReadGifHeader, ReadGifPixels, false};
    static const FormatReader Pcx{ReadPcxHeader, ReadPcxRows, false};
    static const FormatReader Jpeg{ReadJpegPictureHeader, ReadJpegRows, false};
    static const FormatReader Tga{ReadTgaHeader, ReadTgaRows, false};
    static const FormatReader Tiff{ReadTiffHeader, ReadTiffRows, true};
    static const FormatReader Png{ReadPngHeader, ReadPngRows, true};
    static const FormatReader JpegDatabase{ReadJpegDatabaseHeader, ReadJpegRows, false};
    switch (kind) {
    case 0: return &Bmp;
    case 2: return &Gif;
    case 3: return &Pcx;
    case 4: return &Jpeg;
    case 5: return &Tga;
    case 6: return &Tiff;
    case 10: return &Png;
    case 11: return &JpegDatabase;
    default: return nullptr;
    }
}

const FormatWriter* WriterForKind(std::uint32_t kind)
{
    static const FormatWriter Bmp{WriteBmpFile, "BMP Viewer"};
    static const FormatWriter Gif{WriteGif, "GIF Viewer"};
    static const FormatWriter Jpeg{WriteJpegPicture, "JPG Viewer"};
    static const FormatWriter Tga{WriteTga, "TGA Viewer"};
    static const FormatWriter Png{WritePng, "PNG Viewer"};
    static const FormatWriter JpegDatabase{WriteJpegDatabase, "ThumbNails"};
    switch (kind) {
    case 0: return &Bmp;
    case 2: return &Gif;
    case 4: return &Jpeg;
    case 5: return &Tga;
    case 10: return &Png;
    case 11: return &JpegDatabase;
    default: return nullptr;
    }
}
