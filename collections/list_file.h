// List files (.LST, .AIS): pictures named one a line, mixed with ';' comments and '#'
// directives. Reading one replaces the FileList with its names in their order and then
// starts a list batch run or a slide show when its directives ask for one.
#pragma once

#include <string>

#include "core/format_registry.h"
#include "platform/platform.h"

// Reads the list file at `path` into the FileList. 0 when it holds at least one entry,
// -1 after a reported failure (caption "ReadFileList").
int ReadFileList(WindowHandle window, const std::string& path);

// How a read list asks the main window for its follow-up: command 2000 (the list batch
// run) or 21 (the slide show). Set by the program's composition; null sends nothing.
extern void (*ListFileCommandHook)(WindowHandle window, int command);

// The load pipeline's entry for list files: the whole load is ReadFileList.
FormatReader ListFileReader();

// The longest line read at once; a longer line continues as the next line.
constexpr std::size_t MaxListLine = 479;
