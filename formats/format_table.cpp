#include "formats/format_table.h"

#include "core/format_registry.h"
#include "formats/ani.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/gif_animation.h"
#include "formats/ico.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/png.h"
#include "formats/tga.h"
#include "formats/tiff.h"

void RegisterFormats()
{
    FormatReader bmp;
    bmp.ReadHeader = ReadBmpHeader;
    bmp.ReadPixels = ReadBmpPixels;
    RegisterReader(0, bmp);

    // Still GIFs are held as 8-bit indices and titled as 8-bit pictures; with animation on
    // the header phase decodes every frame for the player.
    FormatReader gif;
    gif.ReadHeader = ReadGifHeader;
    gif.ReadPixels = ReadGifPixels;
    gif.Animated = true;
    gif.TitleBitsPerPixel = 8;
    gif.RowsDownWithPaletteFirst = true;
    RegisterReader(2, gif);

    FormatReader pcx;
    pcx.ReadHeader = ReadPcxHeader;
    pcx.ReadPixels = ReadPcxRows;
    RegisterReader(3, pcx);

    FormatReader jpeg;
    jpeg.ReadHeader = ReadJpegPictureHeader;
    jpeg.ReadPixels = ReadJpegRows;
    jpeg.KeepsExif = true;
    jpeg.QuantisesForPaletteDisplay = true;
    RegisterReader(4, jpeg);

    FormatReader tga;
    tga.ReadHeader = ReadTgaHeader;
    tga.ReadPixels = ReadTgaRows;
    RegisterReader(5, tga);

    FormatReader tiff;
    tiff.ReadHeader = ReadTiffHeader;
    tiff.ReadPixels = ReadTiffRows;
    tiff.ReadsFileItself = true;
    RegisterReader(6, tiff);

    FormatReader cursor;
    cursor.ReadHeader = ReadCurHeader;
    cursor.ReadPixels = ReadCurRows;
    cursor.Finish = MarkHotSpot;
    RegisterReader(7, cursor);

    FormatReader icon;
    icon.ReadHeader = ReadIcoHeader;
    icon.ReadPixels = ReadIcoRows;
    RegisterReader(8, icon);

    // Animated cursors: every step is decoded into a 24-bit frame by the header phase; with
    // animation off the first step's frame is the picture.
    FormatReader ani;
    ani.ReadHeader = ReadAniHeader;
    ani.ReadPixels = ReadAniRows;
    ani.Animated = true;
    ani.StillBitsPerPixel = 24;
    RegisterReader(9, ani);

    FormatReader png;
    png.ReadHeader = ReadPngHeader;
    png.ReadPixels = ReadPngRows;
    png.ReadsFileItself = true;
    RegisterReader(10, png);

    // A thumbnail database: its header, then the JPEG stream of the sheet.
    FormatReader database;
    database.ReadHeader = ReadJpegDatabaseHeader;
    database.ReadPixels = ReadJpegRows;
    database.KeepsExif = true;
    database.Thumbnail = true;
    RegisterReader(11, database);

    RegisterWriter(0, {WriteBmpFile, "BMP Viewer"});
    RegisterWriter(2, {WriteGif, "GIF Viewer"});
    RegisterWriter(4, {WriteJpegPicture, "JPG Viewer"});
    RegisterWriter(5, {WriteTga, "TGA Viewer"});
    RegisterWriter(8, {WriteIcon, "ICO Viewer"});
    RegisterWriter(10, {WritePng, "PNG Viewer"});
    RegisterWriter(11, {WriteJpegDatabase, "ThumbNails"});
}

void ResetFormatsState()
{
    FreeGifFrames();
    GifAnimation = GifAnimationRecord{};
    ForgetKeptExif();
    KeptExifUnavailable = false;
    IconChoice = IconChoiceRecord{};
    ExifThumbnailMode = false;
    ProcessExifHook = nullptr;
    TnsHooks = TnsDatabaseHooks{};
    GifCodingTableFails = 0;
}
