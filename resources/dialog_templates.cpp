#include "resources/dialog_templates.h"

#include <cctype>

namespace {

using K = ControlKind;

std::vector<DialogTemplate> MakeTemplates()
{
    std::vector<DialogTemplate> templates;

    // The Reduce Colour Depth dialog: the depth and the method of palette choice.
    templates.push_back({"ColourDepthDlg", "Enter Required Bits Per Pixel", 460, 330, {
        {K::Label, -1, "Bits per Pixel 1, 4, 8, 24", 16, 18, 180, 22},
        {K::Edit, 130, "", 200, 14, 60, 26},
        {K::GroupBox, -1, "Fast Colour Reduction", 10, 52, 440, 86},
        {K::RadioButton, 600, "One Pass Dither: Diffuse Floyd (8 bit) or Bayer (4 and 1 bit)", 22, 74, 420, 24, 1},
        {K::RadioButton, 601, "Two Pass Dither: Floyd-Steinberg", 22, 104, 420, 24, 1},
        {K::GroupBox, -1, "Slow Colour Reduction", 10, 146, 440, 136},
        {K::RadioButton, 602, "Two Pass Dither: Floyd-Steinberg with 'Optimal Colour Mapper'", 22, 168, 420, 24, 1},
        {K::Label, -1,
         "WARNING!! Although this gives good results, it is VERY slow and is not recommended for true colour "
         "images. The speed is dependent on the number of colours in the original image and not its size. Some "
         "images may take hours.",
         22, 196, 420, 80},
        {K::DefaultButton, 1, "OK", 260, 292, 90, 28},
        {K::Button, 2, "Cancel", 360, 292, 90, 28},
    }});

    // The JPEG quality asked before a JPEG save.
    templates.push_back({"JPEGQualityDlg", "Enter JPEG Quality", 300, 190, {
        {K::GroupBox, -1, "Quality (1 - 100)", 10, 10, 280, 60},
        {K::Edit, 1012, "", 24, 34, 80, 26},
        {K::GroupBox, -1, "Exif (Camera) data", 10, 80, 280, 60},
        {K::CheckBox, 1097, "Save in file?", 24, 104, 250, 24},
        {K::DefaultButton, 1, "OK", 100, 152, 90, 28},
        {K::Button, 2, "Cancel", 200, 152, 90, 28},
    }});

    // Animation Control: playing GIF and cursor animations.
    templates.push_back({"GIFAnimationDlg", "Animation Control", 320, 180, {
        {K::CheckBox, 1201, "Animate GIFs and Cursors?", 16, 14, 290, 24},
        {K::CheckBox, 1202, "Display Frame Numbers?", 16, 44, 290, 24},
        {K::Label, -1, "Speed Delay %", 16, 84, 150, 22},
        {K::Edit, 1207, "", 170, 80, 80, 26},
        {K::DefaultButton, 1, "OK", 120, 140, 90, 28},
        {K::Button, 2, "Cancel", 220, 140, 90, 28},
    }});

    // Setup SaveAs Directory: where saved pictures go.
    templates.push_back({"SavePathDlg", "Set Up Write Direrctory", 440, 190, {
        {K::Label, -1, "Save Directory", 16, 14, 300, 22},
        {K::Edit, 1085, "", 16, 38, 408, 26},
        {K::RadioButton, 1103, "User Path from Above", 16, 76, 400, 24, 1},
        {K::RadioButton, 1105, "Use Last Input File Directory", 16, 106, 400, 24, 1},
        {K::DefaultButton, 1, "OK", 240, 150, 90, 28},
        {K::Button, 2, "Cancel", 340, 150, 90, 28},
    }});

    // About QOB.
    templates.push_back({"AboutBox", "About QOB", 320, 170, {
        {K::Label, -1, "Quobrix", 20, 16, 280, 24},
        {K::Label, -1, "QOB v4.04", 20, 44, 280, 22},
        {K::Label, -1, "A picture viewer, converter and editor", 20, 70, 280, 22},
        {K::Label, -1, "Released 2026", 20, 94, 280, 22},
        {K::DefaultButton, 1, "OK", 120, 130, 90, 28},
    }});

    // The colour picked with Get Pixel Colour.
    templates.push_back({"DisplayRGBDlg", "Pixel Colour", 260, 120, {
        {K::Label, -1, "Colour RRGGBB", 16, 16, 120, 22},
        {K::Edit, 1089, "", 140, 12, 100, 26},
        {K::DefaultButton, 1, "OK", 150, 80, 90, 28},
    }});

    // The Exif report: the text on the left, the thumbnail at (535, 25) at its own size.
    templates.push_back({"ExifThumbDlg", "QOB JPEG Exif File Information", 720, 440, {
        {K::TextBox, 113, "", 10, 10, 515, 420},
        {K::Picture, 116, "", 535, 25, 160, 120},
        {K::Button, 115, "&Copy text to Clipboard", 535, 352, 175, 32},
        {K::DefaultButton, 1, "OK", 535, 398, 90, 32},
    }});

    return templates;
}

} // namespace

const std::vector<DialogTemplate>& DialogTemplates()
{
    static const std::vector<DialogTemplate> templates = MakeTemplates();
    return templates;
}

namespace {

// Resource names are matched without regard to case, as the dialog box call matches them.
bool SameNameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

} // namespace

const DialogTemplate* FindDialogTemplate(std::string_view name)
{
    for (const DialogTemplate& dialog : DialogTemplates())
        if (SameNameNoCase(name, dialog.Name))
            return &dialog;
    return nullptr;
}
