// Camera data: the Exif APP1 segment of a JPEG file, its tagged TIFF directories, the
// values the Exif report shows (some derived from several tags) and the embedded thumbnail.
//
// The JPEG reader calls ProcessExif (through ProcessExifHook, formats/jpeg.h) at the end of
// the header phase of a file that holds an APP1 marker. The segment is copied whole into
// KeptExifBlock for the JPEG writer, then walked with every read bounded by the segment's
// own end. Problems are reported through ExifWarning and never fail the load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

struct ExifInfoRecord {
    // Filled by the Exif report from File Information and the picture.
    std::string FileName;
    std::int64_t FileSize = 0;
    int Width = 0;
    int Height = 0;
    int Process = 0;               // start-of-frame marker code (0xC0..0xCF)
    // From the segment.
    std::string CameraMake;        // 0x010F, at most 31 characters
    std::string CameraModel;       // 0x0110, at most 39
    std::string DateTime;          // 0x9003, else 0x0132 / 0x9004, at most 19
    std::string Software;          // 0x0131, at most 39
    int Orientation = 0;           // 0x0112, 0..8
    int ColourSpace = 0;           // the decoder's output colour space code
    int FlashUsed = -1;            // 0x9209 lowest bit; -1 not given
    double FocalLength = 0;        // 0x920A, mm
    double ExposureTime = 0;       // 0x829A, else 1 / 2^ShutterSpeedValue; s
    double ApertureFNumber = 0;    // 0x829D, else 2^(ApertureValue / 2)
    double Distance = 0;           // 0x9206, m
    double CCDWidth = 0;           // computed, mm
    double ExposureBias = 0;       // 0x9204
    int FocalLength35mmEquiv = 0;  // 0xA405, else computed
    int Whitebalance = 0;          // 0xA403
    int MeteringMode = -1;         // 0x9207; -1 not given
    int ExposureProgram = 0;       // 0x8822
    int ISOequivalent = 0;         // 0x8827, else 0xA215
    int LightSource = 0;           // 0x9208
    std::string Comment;           // 0x9286, at most 199
    // Offsets (from the TIFF header) of the date fields met, at most MaxDateFields.
    std::vector<std::uint32_t> DateTimeOffsets;
};

extern ExifInfoRecord ExifInfo;

// The thumbnail JPEG bytes found in the last parsed segment; empty when none.
extern std::vector<std::uint8_t> KeptExifThumbnail;

constexpr std::size_t MaxDateFields = 10;
constexpr int MaxExifDirectories = 300;

// The JPEG reader's entry: finds the first APP1 segment holding "Exif\0\0" (else the
// first APP1 segment) among the marker segments of the file data that starts at
// JpegDataStart in the FileBuffer, keeps a copy of it and parses it.
void ProcessExif(WindowHandle window, int colourSpace);

// Parses an APP1 segment: `segment` starts at its 16-bit length field and holds at least
// the L bytes that field gives. A segment that is not "Exif\0\0" clears the JPEG reader's
// Exif flag without a message. 0, or -1 when the walk stopped early.
int ParseExifBlock(WindowHandle window, std::span<const std::uint8_t> segment);

// A parser problem, shown through ShowOptionalWarning (so only with WarningFlag on) with
// the caption "Process Exif Info".
void ExifWarning(WindowHandle window, const std::string& text);

// Camera data back to its start value: nothing parsed, no thumbnail, no report and no
// File Information facts for it (test fixtures and fuzz runs).
void ResetExifState();
