// The main window's commands over the FileList: Load Next File, Load Previous File, Load
// 5th File, Load Back 5, Beginning of File List, the slide show (timer 1) and the Setup
// Slide Show dialog (SLIDESHOWSETUPDLG).
#pragma once

#include "platform/platform.h"

// Commands 22 (+1), 23 (-1), 24 (+5), 25 (-5) and 148 (the first entry).
void StepFileCommand(WindowHandle window, int command);

// Command 21: starts the slide show, or stops it when it runs.
void SlideShowCommand(WindowHandle window);

// Timer 1: the slide show's next picture.
void SlideShowTick(WindowHandle window);

// Command 26: SLIDESHOWSETUPDLG, then the current file is found in the list again.
void SetupSlideShowCommand(WindowHandle window);
