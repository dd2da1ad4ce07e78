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
    // The crop dialog after a sweep: the size in pixels, crop now, move, resize, cancel.
    templates.push_back({"CropMainDlg", "Crop Image", 400, 250, {
        {K::Label, -1, "Do you want to crop the image to the scanned area?", 16, 12, 370, 22},
        {K::Label, -1, "Pixels", 16, 44, 60, 22},
        {K::Edit, 1098, "", 80, 40, 80, 26},
        {K::Label, -1, "x", 168, 44, 16, 22},
        {K::Edit, 115, "", 188, 40, 80, 26},
        {K::DefaultButton, 1, "OK", 16, 80, 150, 28},
        {K::Label, -1, "Crop now", 180, 84, 200, 22},
        {K::Button, 1096, "Move selection", 16, 116, 150, 28},
        {K::Label, -1, "Drag current selection across image", 180, 120, 210, 22},
        {K::Button, 1095, "Resize selection", 16, 152, 150, 28},
        {K::Label, -1, "Change crop size", 180, 156, 200, 22},
        {K::Button, 2, "Cancel", 16, 188, 150, 28},
        {K::Label, -1, "Don't crop", 180, 192, 200, 22},
    }});

    // Crop Aspect Ratio: width and height of the ratio a sweep keeps (0, 0: free).
    templates.push_back({"CropOptDlg", "Crop Aspect Ratio", 360, 220, {
        {K::Label, -1, "Width", 16, 16, 70, 22},
        {K::Edit, 1101, "", 90, 12, 80, 26},
        {K::Label, -1, "Height", 16, 52, 70, 22},
        {K::Edit, 1102, "", 90, 48, 80, 26},
        {K::Label, -1,
         "Force the cropped image to conform to a fixed aspect ratio\n\nUse the smallest integer values because "
         "of quantisation",
         16, 86, 330, 80},
        {K::DefaultButton, 1, "OK", 150, 180, 90, 28},
        {K::Button, 2, "Cancel", 250, 180, 90, 28},
    }});

    // Mosaic: the cell size, and the whole picture or an area swept next.
    templates.push_back({"Mosaic_Dlg", "Mosaic", 380, 200, {
        {K::Label, -1, "Change size of mosaic cells", 16, 16, 220, 22},
        {K::Edit, 39, "", 250, 12, 80, 26},
        {K::CheckBox, 40, "Full Image? If ticked, just click OK.", 16, 50, 350, 24},
        {K::Label, -1, "If not, click OK and then scan area for mosaic with the left mouse button down.", 16, 82,
         350, 60},
        {K::DefaultButton, 1, "OK", 170, 160, 90, 28},
        {K::Button, 2, "Cancel", 270, 160, 90, 28},
    }});

    templates.push_back({"SavePathDlg", "Set Up Write Direrctory", 440, 190, {
        {K::Label, -1, "Save Directory", 16, 14, 300, 22},
        {K::Edit, 1085, "", 16, 38, 408, 26},
        {K::RadioButton, 1103, "User Path from Above", 16, 76, 400, 24, 1},
        {K::RadioButton, 1105, "Use Last Input File Directory", 16, 106, 400, 24, 1},
        {K::DefaultButton, 1, "OK", 240, 150, 90, 28},
        {K::Button, 2, "Cancel", 340, 150, 90, 28},
    }});

    // Setup Slide Show: the delay, the file types and mask of a folder scan, the sort order
    // and how pictures are shown while stepping and during a slide show.
    templates.push_back({"SlideShowSetupDlg", "Setup Slide Show", 640, 560, {
        {K::Label, -1, "Seconds between pictures", 16, 16, 220, 22},
        {K::Edit, 1022, "", 240, 12, 70, 26},
        {K::Label, -1, "File specification", 16, 50, 220, 22},
        {K::Edit, 42, "", 240, 46, 380, 26},
        {K::GroupBox, -1, "File Types", 10, 82, 300, 250},
        {K::CheckBox, 1010, "BMP Files", 22, 104, 130, 22},
        {K::CheckBox, 1011, "RLE Files", 22, 130, 130, 22},
        {K::CheckBox, 1012, "GIF Files", 22, 156, 130, 22},
        {K::CheckBox, 1013, "PCX Files", 22, 182, 130, 22},
        {K::CheckBox, 1014, "JPG Files", 22, 208, 130, 22},
        {K::CheckBox, 1015, "JPEG Files", 22, 234, 130, 22},
        {K::CheckBox, 1016, "TIF Files", 160, 104, 130, 22},
        {K::CheckBox, 1017, "TGA Files", 160, 130, 130, 22},
        {K::CheckBox, 1018, "PNG Files", 160, 156, 130, 22},
        {K::CheckBox, 1019, "CUR Files", 160, 182, 130, 22},
        {K::CheckBox, 1020, "ANI Files", 160, 208, 130, 22},
        {K::CheckBox, 1021, "ICO Files", 160, 234, 130, 22},
        {K::Button, 1067, "All ON", 22, 290, 120, 28},
        {K::Button, 1068, "All OFF", 160, 290, 120, 28},
        {K::GroupBox, -1, "Sort Order", 320, 82, 310, 250},
        {K::RadioButton, 40, "Unsorted", 332, 104, 140, 22, 2},
        {K::RadioButton, 32, "Alpha Full Path", 332, 130, 140, 22, 2},
        {K::RadioButton, 34, "Alpha Filename", 332, 156, 140, 22, 2},
        {K::RadioButton, 35, "File Extension", 332, 182, 140, 22, 2},
        {K::RadioButton, 33, "Random", 480, 104, 140, 22, 2},
        {K::RadioButton, 37, "File Size", 480, 130, 140, 22, 2},
        {K::RadioButton, 36, "Date", 480, 156, 140, 22, 2},
        {K::CheckBox, 31, "Reverse Order", 332, 220, 280, 22},
        {K::CheckBox, 1040, "Force List Order", 332, 250, 280, 22},
        {K::GroupBox, -1, "Display Size", 10, 340, 300, 110},
        {K::RadioButton, 1037, "No zoom in or out", 22, 362, 280, 22, 1},
        {K::RadioButton, 1038, "Fit Screen", 22, 388, 280, 22, 1},
        {K::RadioButton, 1039, "Fit Screen if Big", 22, 414, 280, 22, 1},
        {K::GroupBox, -1, "SlideShow", 320, 340, 150, 110},
        {K::CheckBox, 1099, "Show cursor", 332, 362, 130, 22},
        {K::CheckBox, 1100, "Display menu and border", 332, 388, 130, 44},
        {K::GroupBox, -1, "Next File", 480, 340, 150, 110},
        {K::CheckBox, 1102, "Show cursor", 492, 362, 130, 22},
        {K::CheckBox, 1103, "Display menu and border", 492, 388, 130, 44},
        {K::Button, 1101, "Restore Defaults", 10, 516, 180, 28},
        {K::DefaultButton, 1, "OK", 430, 516, 90, 28},
        {K::Button, 2, "Cancel", 530, 516, 90, 28},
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
