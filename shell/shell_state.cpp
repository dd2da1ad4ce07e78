#include "shell/shell_state.h"

std::string CurrentPath;
std::string SavePath;
std::string CommandLineFile;
std::string OpeningPath;
std::string FilePathname;
bool OpeningBitmapShown = true;
bool PictureLoaded = false;
bool ReopenPending = false;
bool FileListStale = true;
bool CursorWanted = true;
bool SlideShowRunning = false;
bool StepLoading = false;
bool SlideShowLoading = false;
bool ZaapActive = false;
bool PixelColourMode = false;
bool SelectionActive = false;
bool DragScrollActive = false;
bool PickColourForRotate = false;
int ThumbnailMode = 0;
bool ListMode = false;
int StepDirection = 0;
bool CaptureBusy = false;
bool MosaicWholePicture = true;
char ViewMode = 'N';
int DisplayWidth = 0;
int DisplayHeight = 0;
int ProgramExitCode = 0;
