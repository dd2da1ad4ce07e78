// The link with a file manager that publishes the file under its cursor in zbar.dat: the
// link's state, starting, polling and stopping it, and the rectangle kept in QOB.DAT.
// What the poll's answer leads to on screen (loading, the status texts, the window's place)
// is the shell's part.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "zaap/zbar_record.h"

struct ZaapStateRecord {
    bool Open = false;           // zbar.dat is open: a start succeeded
    int File = -1;               // its descriptor while open
    // 'F' a file to show, 'D' directory, 'N' file not found, 'U' unsupported kind,
    // 'Q' the file manager quit, 'Z' no valid record could be read.
    char Status = 'D';
    char PreviousStatus = 'F';
    std::uint32_t ManagerWindow = 0;
    bool ManagerFocus = false;
    bool ViewerFocus = true;
    bool PreviousManagerFocus = false;
    bool PreviousViewerFocus = true;
    bool FirstPoll = true;
    std::string LastShownPath;
    ZBarRectangle Rect;
    std::string ErrorText;       // why the status is 'Z'
    bool ListFile = false;       // the unsupported file of status 'U' is a list file
    bool StartPending = false;   // started from the command line, no file shown yet
};

extern ZaapStateRecord ZaapState;

// Between two failed reads of zbar.dat the poll waits this long (milliseconds) through
// this function; tests replace it to drive the file between attempts.
extern void (*ZaapRetryPause)(int milliseconds);

// Back to the start values (closes zbar.dat if open).
void ResetZaapState();

enum ZaapMode { ZaapStart = 0, ZaapPoll = 1, ZaapStop = 2 };

// Start: opens zbar.dat in ZTreePath and reads QOB.DAT; -1 (with the warning) when zbar.dat
// cannot be opened, 0 otherwise.
// Poll: 0 nothing to do, 1 show (by Status), 2 bring the window up or down only, -1 not
// open. A new file's path is copied into `path`.
// Stop: kills timer 5, closes zbar.dat and writes QOB.DAT; 0.
int ZaapControl(WindowHandle window, ZaapMode mode, std::string& path);

// Reads zbar.dat until a whole record comes (50 attempts at most); sets ManagerWindow and,
// on giving up, Status 'Z' with the reason in ErrorText. The record is returned either way.
ZbarRecord ReadZbarRecord(int file);

// QOB.DAT: read into ZaapState.Rect (clamped to the screen) and written from it. It is kept
// in the program's folder when the user may write there, else in the user's settings folder
// (made when missing); reading falls back to the other place when the first has none.
void ReadQobDat();
bool WriteQobDat();
// Where QOB.DAT is written now.
std::string QobDatPath();
