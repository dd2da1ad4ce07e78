// The thumbnail database: a text header with a sheet's layout and the files on it, written
// before the sheet's JPEG stream and read back before it is decoded.
//
//   QOB Database / Rows=%d / Columns=%d / HorMargin=%d / VertMargin=%d / ThumbWidth=%d /
//   ThumbHeight=%d / FileListFlag=T|F / Dir=bla bla / Files=N / N file names / End QOB Database
//
// one per line, each ended by a single line feed.
#pragma once

#include <string>

#include "platform/platform.h"

constexpr std::size_t MaxTnsNameLength = 479;

// The header of the sheet shown: its layout and the paths of the files drawn on it.
std::string TnsHeaderText();

// Parses the header from the FileBuffer's read position: the layout goes into SheetLayout
// and the names become the FileList (a relative name is taken inside the database's own
// folder). On success the read position is on the first byte of the JPEG stream and 0 is
// returned; otherwise the last problem found is shown (caption "Read ThumbNail Database"),
// the FileList is left empty and -1 is returned.
int ReadTnsHeader(WindowHandle window, const std::string& path);

// Once the sheet's size is known: it is sheet 0 and gives the sheet size.
void ApplyTnsPicture();
