// The two small files of the file-manager link, as bytes: the zbar.dat record the file
// manager writes (which file its cursor is on) and QOB.DAT, where the viewer keeps the
// rectangle it shows pictures in.
//
// zbar.dat, n bytes (at most ZbarMaxBytes are read):
//   0  2  sequence number, little-endian
//   2  4  window id of the file manager, little-endian
//   6  2  unused
//   8  1  status letter: 'Q' when the file manager has quit
//   9  1  unused
//  10  1  kind letter: 'F' for a file, anything else for a directory
//  11     the selected path, ended by a zero byte
//  n-4 2  checksum of bytes 0 .. n-5, little-endian
//  n-2 2  the sequence number again
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t ZbarMaxBytes = 539;
constexpr std::size_t ZbarMinBytes = 18;
// A path is taken only when it is shorter than this (its zero byte included it fits a
// 480-byte field).
constexpr std::size_t ZbarMaxPath = 480;

// The 16-bit sum: each byte is added to the sum rotated left by one bit.
std::uint16_t ZbarChecksum(const std::uint8_t* bytes, std::size_t count);

enum class ZbarCheck { Valid, Short, SequenceError, ChecksumError };

// Whether `count` bytes read from offset 0 form a whole, untorn record.
ZbarCheck CheckZbarRecord(const std::uint8_t* bytes, std::size_t count);

struct ZbarRecord {
    std::uint16_t Sequence = 0;
    std::uint32_t Window = 0;
    char Status = 0;
    char Kind = 0;
    bool PathTaken = false; // a zero byte ends the path before the checksum, and it is short enough
    std::string Path;
};

// The fields of a record CheckZbarRecord accepted (count >= ZbarMinBytes).
ZbarRecord ParseZbarRecord(const std::uint8_t* bytes, std::size_t count);

// A valid record with these fields (the writer's side, and test records).
std::vector<std::uint8_t> MakeZbarRecord(std::uint16_t sequence, std::uint32_t window, char status, char kind,
                                         const std::string& path);

// Left, top, width, height in screen pixels.
struct ZBarRectangle {
    int Left = 360;
    int Top = 360;
    int Width = 200;
    int Height = 200;
};

// QOB.DAT's text: the first 100 bytes, four integers separated by spaces, tabs or line
// feeds, each read as far as it is a number (missing ones are 0). False when there are
// not four separated tokens; `rect` is then unchanged.
bool ParseQobDat(const std::string& text, ZBarRectangle& rect);
// Keeps the rectangle's corner on the screen and its sides at least 10 pixels.
void ClampZBarRectangle(ZBarRectangle& rect, int screenWidth, int screenHeight);
// "left top width height", no line end.
std::string FormatQobDat(const ZBarRectangle& rect);
