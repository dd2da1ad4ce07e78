// Unattended conversion: the command-line batch run (an input file or wildcard pattern
// and '/'-words) and the list batch run of list files with directives. Both load each
// picture, apply a fixed sequence of operations and save the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct BatchOptionsRecord {
    bool ProcessingRequested = false;
    bool Wildcard = false;
    std::string InputFile;        // the picture being processed by the command-line run
    std::string SaveFile;         // output path of the command-line run
    std::string OutputExtension;  // wildcard runs: from the last '.' of SaveFile's name part
    std::string WriteDirectory;
    std::uint8_t ResizeMode = 0;  // 0 none, 1 by factor, 255 fit into a box
    double ResizeFactor = 1.0;
    std::string ResizeBox;        // "W*H"
    char Rotation = 0;            // '9' 90, '8' 180, '7' 270 degrees
    char Flip = 0;                // 'H', 'V'
    std::uint16_t SwapCode = 0;   // 45, 46, 47, 48
    bool Filter = false;
    bool Negative = false;
    bool Greyscale = false;
    std::uint8_t ReduceColours = 24;
    std::int32_t ExitDelay = -1;  // milliseconds
    bool StartZaap = false;
    std::size_t BatchIndex = 0;
    bool SavedGIFAnimation = false;
    int Errors = 0;               // files of this run that met an error
};

extern BatchOptionsRecord BatchOptions;

// While a command-line run is active, warnings become "%s: %s" lines on standard output
// naming InputFile (the message route of core/messages.h).

// Splits the program's arguments into the input part and batch words and applies the
// words. Returns 0 for a normal start (`inputPart` is the file to open), 2 when a batch
// run was started (timer 4), -1 when it could not be started.
int ParseBatchCommandLine(WindowHandle window, std::string& inputPart,
                          const std::vector<std::string>& arguments);

// The arguments after the input part that name no word. They are ignored; the program
// names each of them on standard error so that a mistyped word does not pass unseen.
std::vector<std::string> IgnoredArguments(const std::vector<std::string>& arguments);

// Timer 4: processes the next file of the run.
void BatchStep(WindowHandle window);

// Loads, changes and saves the current input file of the run.
int ProcessBatchFile(WindowHandle window);

// Command 2000: converts every picture of the FileList read from a list file with the
// list's directives. Started interactively, it first asks one Yes/No question; a list run
// inside a command-line run, or one from a list file named on the command line, does not.
// Returns the number of pictures written, or -1 when the run was refused or cancelled.
int RunListBatch(WindowHandle window);

// False while the shell opens a list file named on the command line: its run asks nothing.
extern bool ListBatchAsks;

// The name a list run writes an entry to: the entry itself for BMP, JPEG, TGA and PNG
// pictures (so they are replaced unless a write directory is set), else the entry's name
// with ".jpg"; inside the write directory when one is set.
std::string ListOutputName(const std::string& entry);

// Command 154: SAVEPATHDLG ("Set Up Write Direrctory"). IDOK or IDCANCEL.
int SetupSaveAsDirectory(WindowHandle window);

// No batch run: the options, the error count and the wildcard list back to their start
// values (test fixtures).
void ResetCollectionsState();
