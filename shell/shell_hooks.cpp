/*
 * Each hook pointer the shell calls through is defined here with a null start, so the shell runs
 * before any subsystem assigns one. ResetShellState nulls the same set, so a hook added here needs
 * a line there too.
 */
#include "shell/shell_hooks.h"

void (*SlideShowTickHook)(WindowHandle) = nullptr;
void (*ZaapPollHook)(WindowHandle) = nullptr;
void (*ZaapTimerErrorHook)(WindowHandle) = nullptr;
void (*ZaapPaintHook)(WindowHandle, PaintSurface&) = nullptr;
void (*ZaapShowPictureHook)(WindowHandle, const std::string&) = nullptr;
void (*ZaapCloseHook)(WindowHandle) = nullptr;
void (*ZaapWindowMovedHook)(WindowHandle, const PixelRect&) = nullptr;
void (*ShowThumbnailSheetHook)(WindowHandle) = nullptr;
void (*OpenThumbnailHook)(WindowHandle, int, int) = nullptr;
void (*FileInformationHook)(WindowHandle) = nullptr;
// The selection hooks take the same arguments as StartSelection, MoveSelection and EndSelection.
void (*StartSelectionHook)(WindowHandle, int, int, bool) = nullptr;
void (*MoveSelectionHook)(WindowHandle, int, int) = nullptr;
ClientArea (*FinishSelectionHook)(WindowHandle, int, int) = nullptr;
void (*CropSelectionHook)(WindowHandle) = nullptr;
void (*MosaicSelectionHook)(WindowHandle) = nullptr;
void (*HelpQuitHook)() = nullptr;
