// The save pipeline: the Save As dialog (the format is the filter chosen, never the
// extension typed), the name it offers, the overwrite question, and the dispatch of the
// CurrentImage to the writer of the chosen kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// The kind of the next save, in FileKind numbers: 0 BMP, 2 GIF, 4 JPEG, 5 TGA, 8 ICO,
// 10 PNG, 11 TNS. 4 at start; the Save As dialog sets it from the filter chosen, and a
// Save As that writes nothing puts the earlier kind back.
extern std::uint32_t SaveKind;

// The filter lists of the Save As dialog, in the order offered.
const std::vector<FileFilter>& PictureSaveFilters();   // JPEG, BMP, GIF, TGA, PNG
const std::vector<FileFilter>& ThumbnailSaveFilters(); // the picture list and TNS
const std::vector<FileFilter>& IconSaveFilters();      // ICO

// The kind and extension of a filter position (1-based); false for any other position.
bool SaveFilterKind(int position, std::uint32_t& kind, std::string& extension);

// Prepares the Save As dialog: SaveKind 4.
void InitSaveDialog(WindowHandle window);

// The name offered: the file-name part of `currentPath` after SaveDir, without extension.
std::string SuggestSaveName(const std::string& currentPath);

// The Save As dialog into `savePath`. While a thumbnail sheet is shown (`thumbnailSheet`)
// it offers the database filters. Returns 0 to go ahead, -1 when cancelled, refused or
// when an existing file is not to be overwritten.
int SaveAsDialog(WindowHandle window, std::string& savePath, const std::string& currentPath,
                 bool thumbnailSheet = false);

// The Save As dialog of Build an Icon: `path` starts as the suggested name.
int IconSaveAsDialog(WindowHandle window, std::string& path, const std::string& suggestedPath);

// Hands the CurrentImage to the writer of SaveKind. Returns the writer's result; a kind
// without a writer is reported and gives -1.
int WriteCurrentImage(WindowHandle window, const std::string& path);
