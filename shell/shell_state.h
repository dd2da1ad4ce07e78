// The shell's state: flags and paths of the main window that other subsystems read.
#pragma once

#include <string>

#include "collections/file_list.h" // ListMode

extern std::string CurrentPath;       // path of the current picture
extern std::string SavePath;          // path of the last Save As
extern std::string CommandLineFile;   // the picture named on the command line
extern std::string OpeningPath;       // the OpeningBitmap path read from the settings
extern std::string FilePathname;      // directory of the current picture
extern bool OpeningBitmapShown;
extern bool PictureLoaded;
extern bool ReopenPending;
extern bool FileListStale;
extern bool CursorWanted;
extern bool SlideShowRunning;
extern bool StepLoading;
extern bool SlideShowLoading;
extern bool ZaapActive;
extern bool PixelColourMode;
extern bool SelectionActive;
extern bool DragScrollActive;
extern bool PickColourForRotate;
extern int ThumbnailMode;             // 0 normal, 1 sheet shown, 2 picture opened from a sheet
extern int StepDirection;
extern bool CaptureBusy;
extern bool MosaicWholePicture;

// Display mode letter: 'N' normal, 'H' 50 %, 'Q' 25 %, 'D' 200 %, '4' 400 %, 'I' best fit,
// 'B' best fit without border, 'F' full screen, 'Z' zoom to the window, 'O' zoom keeping
// the aspect ratio.
extern char ViewMode;

// The picture's display size (set after each load, changed by zoom).
extern int DisplayWidth;
extern int DisplayHeight;

// Scroll positions of the picture in the client area, and the scroll bars' maxima.
extern int HorizontalScroll;
extern int VerticalScroll;
extern int HorizontalScrollMaximum;
extern int VerticalScrollMaximum;

// Exit code of the program: non-zero when a batch run met an error.
extern int ProgramExitCode;

// Every flag, path and display figure of the shell back to its start value, the window
// state forgotten, the joining subsystems' hooks unset (test fixtures).
void ResetShellState();
