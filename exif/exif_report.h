// The Exif report: the dialog EXIFTHUMBDLG with the file's and the camera's facts as text
// on the left, the thumbnail of the Exif block on the right, and a button that copies the
// text to the clipboard. File Information (shell) opens it for a JPEG picture with camera
// data when the user asks for more detail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// What File Information leaves for the report: the picture's name as shown, the file's
// creation time as text and its size in bytes.
extern std::string InfoFileName;
extern std::string InfoCreationTime;
extern std::int64_t InfoFileSize;

// The report's text, lines ending with carriage return and line feed; at most
// ExifReportLimit characters.
extern std::string ExifReportText;
constexpr std::size_t ExifReportLimit = 4095;

// EXIFTHUMBDLG's controls.
constexpr int ExifReportEdit = 113;
constexpr int ExifCopyButton = 115;
constexpr int ExifThumbnailArea = 116;
// Where the thumbnail sits in the dialog, and the size of the area without one.
constexpr int ExifThumbnailLeft = 535, ExifThumbnailTop = 25;
constexpr int NoThumbnailWidth = 160, NoThumbnailHeight = 120;

// The report built from ExifInfo and InfoCreationTime.
std::string BuildExifReportText();

// The thumbnail decoded for the dialog: 24-bit rows, bottom-up, blue, green, red.
// Without a thumbnail (none kept, a faulty one, one the decoder refused) it is the light
// grey area of 160 x 120 and Found is false.
struct ExifThumbnailBitmap {
    bool Found = false;
    int Width = 0;
    int Height = 0;
    std::int64_t Stride = 0;
    std::vector<std::uint8_t> Bits;
};

// Decodes the kept thumbnail with the JPEG reader working on memory, leaving the
// CurrentImage, the FileBuffer and the reader's facts of the picture as they were. A
// decoder error is reported (caption "Show Exif Data") and the thumbnail dropped. 0, or
// -1 when memory ran out (the dialog then closes).
int DecodeExifThumbnail(WindowHandle window, const std::string& path, ExifThumbnailBitmap& thumbnail);

// Fills in the facts that come from File Information and the picture, builds the report
// and runs the dialog "ExifThumbDlg".
int ShowExifReport(WindowHandle window, const std::string& path);

// No report, no File Information facts (test fixtures).
void ResetExifReportState();
