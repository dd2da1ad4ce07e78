#include "formats/bmp.h"

// FIXME: placeholder until the reader and writer are written.
int ReadBmpHeader(WindowHandle, const std::string&, const std::string&) { return -1; }
int ReadBmpPixels(WindowHandle, const std::string&, const std::string&) { return -1; }
int WriteBmpFile(WindowHandle, const std::string&, const std::string&) { return -1; }
