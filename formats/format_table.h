// Which reader reads a file kind and which writer writes a save kind. The load and save
// pipelines dispatch through these tables; a kind without an entry is not supported.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

using ReaderPhase = int (*)(WindowHandle window, const std::string& path, const std::string& caption);
using WriterRoutine = int (*)(WindowHandle window, const std::string& path, const std::string& caption);

struct FormatReader {
    ReaderPhase ReadHeader;
    ReaderPhase ReadPixels;
    bool ReadsFileItself; // the reader opens the file: the pipeline reads no FileBuffer
};

struct FormatWriter {
    WriterRoutine Write;
    const char* Caption;
};

// The reader of a FileKind, or nullptr when the kind has none.
const FormatReader* ReaderForKind(std::uint32_t kind);

// The writer of a SaveKind, or nullptr when the kind has none.
const FormatWriter* WriterForKind(std::uint32_t kind);
