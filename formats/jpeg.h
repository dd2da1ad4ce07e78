// JPEG files (FileKind 4, names with ".JPG" or ".JPEG") and the JPEG stream of thumbnail
// databases (FileKind 11): reading through the library's decoder from the FileBuffer,
// writing through its encoder, and the quality dialog that comes before a JPEG save.
// The lossless transforms and crop are in formats/jpeg_transform.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/format_registry.h"
#include "platform/platform.h"

// --- Reading -------------------------------------------------------------------------

// Header phase. With `tnsFlag` the thumbnail-database header is read first (through the
// hooks below) and the JPEG stream is the one that follows it. 0 or -1 (reported).
int ReadJpegHeader(WindowHandle window, const std::string& path, const std::string& caption, bool tnsFlag,
                   LoadContext& load);
// Pixel phase for both kinds. 0 or -1 (reported).
int ReadJpegRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);

// The load pipeline's entries: picture mode (FileKind 4) and database mode (FileKind 11).
// Both leave Exif-thumbnail mode.
int ReadJpegPictureHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);
int ReadJpegDatabaseHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load);

// Set by the Exif thumbnail view while it decodes the kept thumbnail with the reader: the
// file's Exif flag and data start are then left alone and errors are reported with the
// caption "Show Exif Data".
extern bool ExifThumbnailMode;

// What the reader learnt of the last JPEG header it read.
extern bool JpegExifFlag;            // the stream holds an APP1 marker
extern int JpegProcessCode;          // its start-of-frame code (0xC0..0xCF), 0 before one is read
extern std::size_t JpegDataStart;    // FileBuffer offset where the file's data start

// --- Exif hand-over -------------------------------------------------------------------
// The Exif parser keeps the APP1 segment of the last JPEG read; the writer copies it into
// new files when SaveExifHeaderToFile asks for it.

// The kept Exif block from its marker bytes on (0xFF 0xE1, length L, L - 2 bytes); empty
// when none is kept.
extern std::vector<std::uint8_t> KeptExifBlock;
// True when the block could not be kept (the Exif setting is then unavailable and the
// quality dialog leaves it as it is).
extern bool KeptExifUnavailable;
// Called after the header of a file holding an APP1 marker was read (not for an Exif
// thumbnail), with the output colour space code. Installed by the Exif parser.
using ExifParserHook = void (*)(WindowHandle window, int colourSpace);
extern ExifParserHook ProcessExifHook;
// Clears the Exif flag and the kept block: a capture, a paste or a load of another kind
// has replaced the picture, so no earlier photo's Exif may follow it into a new file.
void ForgetKeptExif();

// --- Thumbnail-database mode ---------------------------------------------------------
// Installed by the thumbnail database. Without them a database cannot be read or written.
struct TnsDatabaseHooks {
    // Parses the header from the FileBuffer's read position and leaves the read position on
    // the first byte of the JPEG stream; 0 or -1 (its own message shown).
    int (*ReadHeader)(WindowHandle window, const std::string& path) = nullptr;
    // Called once the picture's width and height are known.
    void (*ApplyPicture)() = nullptr;
    // The header text written before the JPEG stream.
    std::string (*HeaderText)() = nullptr;
};
extern TnsDatabaseHooks TnsHooks;

// --- Writing ---------------------------------------------------------------------------

// Writes the CurrentImage at DefaultJPEGQuality; with `tnsFlag` the database header comes
// first. 0 or -1 (reported with `caption`).
int WriteJpeg(WindowHandle window, const std::string& path, const std::string& caption, bool tnsFlag);
// The save pipeline's entries: SaveKind 4 and SaveKind 11.
int WriteJpegPicture(WindowHandle window, const std::string& path, const std::string& caption);
int WriteJpegDatabase(WindowHandle window, const std::string& path, const std::string& caption);

// One scanline (`rowNumber` counted from the top) of the CurrentImage as samples for the
// encoder (grey levels or red, green, blue), with the save progress in the window title.
// `row` holds at least Width x 3 bytes.
int BuildJpegRow(WindowHandle window, std::uint8_t* row, std::uint32_t rowNumber, const std::string& path);

// The dialog JPEGQUALITYDLG: the quality (edit 1012) and whether the Exif block is saved
// (check box 1097). IDOK or IDCANCEL; the settings change only on OK.
constexpr int JpegQualityEdit = 1012;
constexpr int JpegSaveExifCheck = 1097;
int JpegQualityDialog(WindowHandle window);

// What the Save As command asks before a JPEG save: a picture below 8 bits is refused with
// an optional warning, otherwise the quality dialog must end with OK. 0 to go ahead, -1 not.
int ConfirmJpegSave(WindowHandle window, const std::string& caption);
