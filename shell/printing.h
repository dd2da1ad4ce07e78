// Printing the picture on one page (Print, 7) and how it is placed there (Print Setup,
// 200). The page settings last for the run only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

struct PrintSettingsRecord {
    char Position = 'S';       // 'L' left, 'C' centre, 'R' right, 'S' stretch
    bool KeepAspect = true;    // with 'S', keep the picture's aspect ratio
    std::int16_t MarginMm = 12; // on every side
    bool Label = false;        // a label under the picture
    bool LabelPath = false;    // the current directory in front of the label
};
extern PrintSettingsRecord PrintSettings;
void ResetPrintSettings();

// Where the picture goes on a page of `pageWidth` x `pageHeight` device pixels. Source counts
// rows from the top of the picture: a picture larger than the printable area at one dot a
// pixel loses its top and right parts, keeping its bottom-left corner.
struct PageLayout {
    int MarginX = 0;
    int MarginY = 0;
    PixelRect Source;
    PixelRect Destination;
};
PageLayout ComputePageLayout(const PrintSettingsRecord& settings, int pageWidth, int pageHeight, int dotsPerInchX,
                             int dotsPerInchY, int pictureWidth, int pictureHeight, int labelHeight);

// The label for a window title: the title cut at its last space, from after its first '(';
// with `withPath`, the directory and a '/' in front.
std::string PrintLabelText(const std::string& title, bool withPath, const std::string& directory);

// Prints the current picture on the job's page; false when the page could not be made.
bool PrintPicture(PrintJob& job);

// Commands 7 and 200.
void PrintCommand(WindowHandle window);
void PrintSetupCommand(WindowHandle window);

// Dialog PRINTSETUPDLG ("Print Page Setup") and its controls.
constexpr const char* PrintSetupDialogName = "PrintSetupDlg";
constexpr int IdPrintLeft = 201;
constexpr int IdPrintCentre = 202;
constexpr int IdPrintRight = 203;
constexpr int IdPrintStretch = 204;
constexpr int IdPrintMargin = 205;
constexpr int IdPrintKeepAspect = 206;
constexpr int IdPrintLabel = 207;
constexpr int IdPrintLabelPath = 208;
