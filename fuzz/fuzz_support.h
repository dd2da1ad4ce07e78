// Shared by the fuzz targets: a quiet headless program state and a load of the input
// bytes through the load pipeline, as a file of the given kind, with every output byte
// read afterwards so that the sanitizers see any uninitialised or stray pixel.
#pragma once

#include <cstddef>
#include <cstdint>

class HeadlessPlatform;

// The headless backend of the fuzz run: made once, boxes and log lines kept quiet, its
// records emptied on each call.
HeadlessPlatform& QuietPlatform();

// Loads `data` as a file named "input<extension>" (".bmp", ".png" ...). Returns the
// pipeline's result.
int FuzzLoad(const std::uint8_t* data, std::size_t size, const char* extension);
