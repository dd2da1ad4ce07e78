// Shared by the fuzz targets: a quiet headless program state, the input as a file in
// memory, and a load of the input bytes through the load pipeline as a file of a kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class HeadlessPlatform;

// The largest picture a target loads, in pixels: a header claiming more is skipped before
// the load. Larger pictures are legal but only cost time (a fuzz input that claims a big
// picture is almost all empty area), and the readers' size checks are reached the same
// way below the cap. 128 x 128 while fuzzing; the replay of the seeds and the sample
// suites raises it (replay_main.cpp) so that real pictures of every size are loaded.
extern std::uint64_t FuzzMaxPixels;

// The headless backend of the fuzz run: made once, boxes and log lines kept quiet, its
// records emptied on each call.
HeadlessPlatform& QuietPlatform();

// The input as a file that lives in memory only (a memfd), for readers that open a path
// or read a descriptor: filled with `data` on each call. Its path is /proc/self/fd/N; the
// descriptor is positioned at the start.
const std::string& MemoryFilePath(const std::uint8_t* data, std::size_t size);
int MemoryFileDescriptor(const std::uint8_t* data, std::size_t size);

// A path for a file that a target writes and removes again within one input: in /dev/shm,
// so in memory, when there is one (else in /tmp), named for this process and `name`.
std::string ScratchPath(const std::string& name);

// Lets go of what an input left behind (the picture record, the platform's messages and
// titles), so that an input's memory is freed within its own run: libFuzzer looks for
// leaks again, at many times the cost, after every run that freed less than it took.
void EndFuzzRun();

// Loads `data` as a file named "input<extension>" (".bmp", ".png" ...) through the load
// pipeline: from memory for the readers that read the pipeline's FileBuffer, from the
// memory file for those that open the file themselves. Returns the pipeline's result.
int FuzzLoad(const std::uint8_t* data, std::size_t size, const char* extension);

// The largest width x height of any JPEG start-of-frame marker in `data`, 0 when there
// is none: at most what a JPEG input would make the reader decode.
std::uint64_t JpegFramePixels(const std::uint8_t* data, std::size_t size);

// Makes the current picture a 24-bit one of width x height (at most 65535 each) whose
// bytes are `pixels` repeated, row after row in storage order. False when the picture's
// memory cannot be had. `count` must not be 0.
bool FillFuzzPicture(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels, std::size_t count);

// Under MemorySanitizer, reports any uninitialised byte of the picture the load left
// behind; nothing otherwise (AddressSanitizer has no use for a read of every byte).
void CheckPictureInitialised();
