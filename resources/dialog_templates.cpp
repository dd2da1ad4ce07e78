/*
 * Builds the portable dialog templates once and lets callers look them up by name. Each template
 * holds a name, a caption, a width and height, and a list of controls. Each control holds its
 * kind, id, text and four numbers for its place and size, and radio buttons carry one more number.
 * DialogTemplates builds the table on its first call and then returns that same table.
 * FindDialogTemplate scans it with a name match that ignores case and returns a pointer into it,
 * so the pointer stays valid for the rest of the run. When two templates share a name, the one
 * pushed first wins.
 */
#include "resources/dialog_templates.h"

#include <cctype>

namespace {

using K = ControlKind;

// The four numbers after a control's text read as left, top, width and height in the units of the
// dialog's own size. For example, the colour-depth OK button at 260, 292 and 90 by 28 ends at 350,
// 320, which is inside the 460 by 330 dialog. Across the table, OK always has id 1 and Cancel id
// 2, while labels and group boxes carry -1. Radio buttons end with 1 or 2, and where a template
// has two sets of choices (slide show, thumbnails), each set has its own number.
std::vector<DialogTemplate> MakeTemplates()
{
    // Filled in the order the templates appear below. The order only matters to
    // FindDialogTemplate, which returns the first name that matches.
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

    // Build an Icon: the icon's size and colours.
    templates.push_back({"BuildIconDlg", "Build an Icon", 560, 250, {
        {K::GroupBox, -1, "16 Colours", 10, 10, 265, 186},
        {K::RadioButton, 150, "16 * 16 Pixels * 16 Colours", 22, 34, 245, 24, 1},
        {K::RadioButton, 151, "32 * 32 Pixels * 16 Colours", 22, 64, 245, 24, 1},
        {K::RadioButton, 152, "64 * 64 Pixels * 16 Colours", 22, 94, 245, 24, 1},
        {K::RadioButton, 153, "48 * 48 Pixels * 16 Colours", 22, 124, 245, 24, 1},
        {K::RadioButton, 154, "128 * 128 Pixels * 16 Colours", 22, 154, 245, 24, 1},
        {K::GroupBox, -1, "256 Colours", 285, 10, 265, 186},
        {K::RadioButton, 155, "16 * 16 Pixels * 256 Colours", 297, 34, 245, 24, 1},
        {K::RadioButton, 156, "32 * 32 Pixels * 256 Colours", 297, 64, 245, 24, 1},
        {K::RadioButton, 157, "48 * 48 Pixels * 256 Colours", 297, 94, 245, 24, 1},
        {K::RadioButton, 158, "64 * 64 Pixels * 256 Colours", 297, 124, 245, 24, 1},
        {K::RadioButton, 159, "128 * 128 Pixels * 256 Colours", 297, 154, 245, 24, 1},
        {K::DefaultButton, 1, "OK", 360, 210, 90, 28},
        {K::Button, 2, "Cancel", 460, 210, 90, 28},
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

    // The file-manager link: the folder of zbar.dat and the background colour of the ZBar
    // area (and of thumbnail sheets) as six hex digits.
    templates.push_back({"ZTREEPATHDLG", "Set Up ZTreeWin Path for ZAAP and Thumbnail Background Colour", 460, 200, {
        {K::Label, -1, "Path to ZTreeWin (folder of zbar.dat)", 16, 14, 430, 22},
        {K::Edit, 1100, "", 16, 40, 430, 26},
        {K::Label, -1, "Background colour RRGGBB (hex)", 16, 84, 260, 22},
        {K::Edit, 1107, "", 280, 80, 100, 26},
        {K::DefaultButton, 1, "OK", 260, 156, 90, 28},
        {K::Button, 2, "Cancel", 360, 156, 90, 28},
    }});

    // Print Page Setup: where the picture goes on the page, the margins and the label.
    templates.push_back({"PrintSetupDlg", "Print Page Setup", 460, 330, {
        {K::GroupBox, -1, "Position of the image", 10, 10, 200, 160},
        {K::RadioButton, 201, "Left", 24, 34, 170, 24, 1},
        {K::RadioButton, 202, "Centre", 24, 66, 170, 24, 1},
        {K::RadioButton, 203, "Right", 24, 98, 170, 24, 1},
        {K::RadioButton, 204, "Stretch", 24, 130, 170, 24, 1},
        {K::GroupBox, -1, "Set Margins", 220, 10, 230, 70},
        {K::Label, -1, "Margins (in mm)", 232, 40, 130, 22},
        {K::Edit, 205, "", 370, 36, 66, 26},
        {K::CheckBox, 206, "Maintain aspect ratio?", 232, 94, 218, 24},
        {K::CheckBox, 207, "Print a label?", 232, 124, 218, 24},
        {K::CheckBox, 208, "Include path in label?", 232, 154, 218, 24},
        {K::Label, -1, "Stretch fills the page to the margins (and maintains aspect ratio if required)", 10, 190,
         440, 50},
        {K::DefaultButton, 1, "OK", 260, 292, 90, 28},
        {K::Button, 2, "Cancel", 360, 292, 90, 28},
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

    // The save-folder template. The edit with id 1085 holds a typed folder. The two radio buttons
    // share the trailing 1 and choose between that folder and the folder of the last file read.
    // The dialog is 190 high, and OK and Cancel at top 150 with height 28 end at 178.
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
        {K::Label, -1, "File mask", 16, 50, 220, 22},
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

    // User Defined Filter: the 3 x 3 matrix, its divisor and bias, and the channels.
    {
        // Built step by step rather than in one brace list, because the nine matrix edits come
        // from a loop. The control list starts empty and fills in screen order.
        DialogTemplate dialog{"UserFilterDlg", "User Defined Filter for Quobrix", 470, 330, {}};
        dialog.Controls.push_back({K::GroupBox, -1, "3 by 3 Processing Matrix", 10, 10, 220, 130});
        // Cell k gets id 11 + k, column k % 3 and row k / 3, on a pitch of 66 across and 34 down.
        // For example, k = 5 gives id 16, column 2 and row 1, so x = 24 + 132 = 156 and y = 34 +
        // 34 = 68. The last column ends at 156 + 58 = 214, inside the group box that spans x 10 to
        // 230. Its ids 11 to 19 do not clash with the 20, 21 and 22 used below.
        for (int k = 0; k < 9; ++k)
            dialog.Controls.push_back({K::Edit, 11 + k, "", 24 + 66 * (k % 3), 34 + 34 * (k / 3), 58, 26});
        // There are two divisor edits. Id 22 sits beside the calculated-divisor label, and id 21
        // sits beside the label asking for a divisor when that calculated one is zero.
        dialog.Controls.push_back({K::Label, -1, "Calculated Divisor", 16, 152, 150, 22});
        dialog.Controls.push_back({K::Edit, 22, "", 170, 148, 60, 26});
        // This label is 44 high, twice the usual 22, so its longer text has room for a second line
        // within the 150 width.
        dialog.Controls.push_back({K::Label, -1, "Divisor: Must be entered if calculated divisor is zero", 16, 182, 150, 44});
        dialog.Controls.push_back({K::Edit, 21, "", 170, 186, 60, 26});
        // The bias edit takes id 20, the lowest of the three edits in this column.
        dialog.Controls.push_back({K::Label, -1, "Bias Value", 16, 236, 150, 22});
        dialog.Controls.push_back({K::Edit, 20, "", 170, 232, 60, 26});
        // The channel box starts at x 250, clear of the matrix box, which ends at 230.
        dialog.Controls.push_back({K::GroupBox, -1, "Colour Channels", 250, 10, 210, 130});
        // The three channel check boxes take the consecutive ids 1062 to 1064 and step 32 down the
        // box. The last one ends at 98 + 24 = 122, inside the box's bottom at 140.
        dialog.Controls.push_back({K::CheckBox, 1062, "Red", 264, 34, 180, 24});
        dialog.Controls.push_back({K::CheckBox, 1063, "Green", 264, 66, 180, 24});
        dialog.Controls.push_back({K::CheckBox, 1064, "Blue", 264, 98, 180, 24});
        // OK and Cancel keep ids 1 and 2 as in the brace-built templates. Only their texts differ.
        dialog.Controls.push_back({K::DefaultButton, 1, "&OK", 270, 290, 90, 28});
        dialog.Controls.push_back({K::Button, 2, "&CANCEL", 370, 290, 90, 28});
        // Moved into the table, so the control list is handed over rather than copied.
        templates.push_back(std::move(dialog));
    }

    // Resize Image: the new size in pixels or as scales.
    templates.push_back({"ResizeDlg", "Resize Image", 460, 300, {
        {K::Label, -1, "Width", 16, 18, 100, 22},
        {K::Edit, 123, "", 120, 14, 100, 26},
        {K::Label, -1, "Height", 240, 18, 100, 22},
        {K::Edit, 124, "", 344, 14, 100, 26},
        {K::Label, -1, "Width Scale", 16, 56, 100, 22},
        {K::Edit, 125, "", 120, 52, 100, 26},
        {K::Label, -1, "Height Scale", 240, 56, 100, 22},
        {K::Edit, 126, "", 344, 52, 100, 26},
        {K::CheckBox, 127, "Maintain Aspect Ratio?", 16, 92, 400, 24},
        {K::CheckBox, 122, "Interpolate Pixels?", 16, 122, 400, 24},
        {K::Label, -1,
         "Interpolation gives a better approximation of the colours in pixels between those in the existing image "
         "at the cost of processing speed. Without interpolation, the colour of the new pixel is the the colour of "
         "the nearest pixel in the original image.",
         16, 150, 430, 96},
        {K::DefaultButton, 1, "OK", 250, 260, 90, 28},
        {K::Button, 2, "Cancel", 350, 260, 90, 28},
    }});

    // Adjust Brightness: brightness and contrast with the live preview.
    templates.push_back({"BrightDlg", "Adjust Brightness", 350, 240, {
        {K::Label, -1, "&Bright", 4, 6, 56, 20},
        {K::VerticalScrollBar, 1051, "", 20, 28, 20, 150},
        {K::Edit, 13, "", 10, 184, 44, 24},
        {K::Label, -1, "&Contrast", 58, 6, 58, 20},
        {K::VerticalScrollBar, 1052, "", 70, 28, 20, 150},
        {K::Edit, 14, "", 60, 184, 44, 24},
        {K::Picture, 510, "", 116, 9, 220, 177},
        {K::DefaultButton, 1, "OK", 150, 204, 90, 28},
        {K::Button, 2, "Cancel", 246, 204, 90, 28},
    }});

    // Adjust Colours: red, green and blue offsets with the live preview.
    templates.push_back({"ColorScrDlg", "Adjust Colours", 350, 240, {
        {K::Label, -1, "&R", 10, 6, 30, 20},
        {K::VerticalScrollBar, 10, "", 12, 28, 20, 150},
        {K::Edit, 13, "", 4, 184, 36, 24},
        {K::Label, -1, "&G", 46, 6, 30, 20},
        {K::VerticalScrollBar, 11, "", 48, 28, 20, 150},
        {K::Edit, 14, "", 40, 184, 36, 24},
        {K::Label, -1, "&B", 82, 6, 30, 20},
        {K::VerticalScrollBar, 12, "", 84, 28, 20, 150},
        {K::Edit, 15, "", 76, 184, 36, 24},
        {K::Picture, 510, "", 116, 9, 220, 177},
        {K::DefaultButton, 1, "OK", 150, 204, 90, 28},
        {K::Button, 2, "Cancel", 246, 204, 90, 28},
    }});

    // Monochrome: the level between black and white with the live preview.
    templates.push_back({"MonoScrDlg", "Monochrome", 330, 240, {
        {K::Label, -1, "&Level", 10, 6, 60, 20},
        {K::VerticalScrollBar, 116, "", 30, 28, 20, 150},
        {K::Edit, 117, "", 16, 184, 50, 24},
        {K::Picture, 510, "", 96, 9, 220, 177},
        {K::DefaultButton, 1, "OK", 130, 204, 90, 28},
        {K::Button, 2, "Cancel", 226, 204, 90, 28},
    }});

    // Adjust Hue, Saturation and Value with the live preview.
    templates.push_back({"HsvScrDlg", "Adjust Hue, Saturation and Value", 520, 260, {
        {K::GroupBox, -1, "Phase Factor (Hue) -50 to 50%", 8, 8, 262, 70},
        {K::Label, -1, "Hue", 16, 36, 50, 22},
        {K::ScrollBar, 57, "", 66, 36, 130, 20},
        {K::Edit, 480, "", 204, 32, 56, 26},
        {K::GroupBox, -1, "Multiplication Factor 0 to 200%", 8, 88, 262, 104},
        {K::Label, -1, "Sat'n", 16, 116, 50, 22},
        {K::ScrollBar, 58, "", 66, 116, 130, 20},
        {K::Edit, 55, "", 204, 112, 56, 26},
        {K::Label, -1, "Value", 16, 152, 50, 22},
        {K::ScrollBar, 59, "", 66, 152, 130, 20},
        {K::Edit, 56, "", 204, 148, 56, 26},
        {K::Picture, 510, "", 279, 31, 220, 177},
        {K::DefaultButton, 1, "OK", 318, 222, 90, 28},
        {K::Button, 2, "Cancel", 414, 222, 90, 28},
    }});

    // Gamma Correction: the curve's function, its power and the channels it changes.
    templates.push_back({"GammaDlg", "Gamma Correction", 410, 420, {
        {K::GroupBox, -1, "Gamma Correction Function", 8, 8, 190, 170},
        {K::RadioButton, 1038, "Sin function", 18, 32, 170, 24, 1},
        {K::RadioButton, 1039, "Tan function", 18, 60, 170, 24, 1},
        {K::RadioButton, 1040, "Power function", 18, 88, 170, 24, 1},
        {K::RadioButton, 1041, "Sin function 2", 18, 116, 170, 24, 1},
        {K::RadioButton, 1042, "User Defined", 18, 144, 170, 24, 1},
        {K::GroupBox, -1, "Colour Channels", 208, 8, 190, 120},
        {K::CheckBox, 1321, "Red Channel", 218, 32, 170, 24},
        {K::CheckBox, 1322, "Green Channel", 218, 60, 170, 24},
        {K::CheckBox, 1323, "Blue Channel", 218, 88, 170, 24},
        {K::GroupBox, -1, "Set Power of Polynomial", 8, 186, 160, 190},
        {K::Label, -1, "Power", 16, 210, 50, 22},
        {K::Edit, 1043, "", 70, 206, 60, 26},
        {K::Label, -1, "Lighter", 16, 240, 60, 20},
        {K::Label, -1, "Darker", 100, 240, 60, 20},
        {K::ScrollBar, 1310, "", 16, 262, 144, 20},
        {K::Label, -1,
         "Power between 0 and 300. \n100 is linear (no change to gamma), \n200 is square and 50 is square root function.",
         16, 288, 148, 84},
        {K::Picture, 510, "", 175, 195, 220, 177},
        {K::DefaultButton, 1, "OK", 210, 384, 90, 28},
        {K::Button, 2, "Cancel", 306, 384, 90, 28},
    }});

    // Manual Gamma Colour Values: the user curve at seventeen inputs.
    {
        // Built in a loop like the user filter. The seventeen columns each need a label, a bar and
        // an edit, laid out on a fixed pitch.
        DialogTemplate dialog{"GammaUserDlg", "Manual Gamma Colour Values", 500, 460, {}};
        // Inputs step by 16 from 0 to 240 and then end at 255, not 256, so the last column stays
        // within an 8-bit value.
        static const char* const Inputs[17] = {"0", "16", "32", "48", "64", "80", "96", "112", "128",
                                               "144", "160", "176", "192", "208", "224", "240", "255"};
        // Column k gets a label, a vertical scroll bar with id 100 + k and an edit with id 200 +
        // k, all on a 29-unit pitch. For example, k = 16 puts the bar at x 12 + 464 = 476, and
        // with width 20 it ends at 496, inside the dialog's 500. The edit at 4 + 464 = 468 with
        // width 28 also ends at 496. The ids run 100 to 116 and 200 to 216, so bars and edits
        // never share an id.
        for (int k = 0; k < 17; ++k) {
            // The label text points into the static Inputs array, so it does not depend on this
            // loop's lifetime.
            dialog.Controls.push_back({K::Label, -1, Inputs[k], 8 + 29 * k, 6, 28, 20});
            dialog.Controls.push_back({K::VerticalScrollBar, 100 + k, "", 12 + 29 * k, 28, 20, 150});
            dialog.Controls.push_back({K::Edit, 200 + k, "", 4 + 29 * k, 184, 28, 24});
        }
        // The linear-profile button sits below the columns at top 230, clear of the edits that end
        // at 184 + 24 = 208.
        dialog.Controls.push_back({K::Button, 1400, "&Linear Profile", 16, 230, 140, 28});
        // The preview picture has id 510, the same id as the preview pictures of the brightness,
        // colour, monochrome, hue, gamma and rotation templates. Each of those templates holds
        // only one control with that id.
        dialog.Controls.push_back({K::Picture, 510, "", 261, 230, 220, 177});
        // OK and Cancel at top 420 with height 28 end at 448, inside the 460 height.
        dialog.Controls.push_back({K::DefaultButton, 1, "OK", 300, 420, 90, 28});
        dialog.Controls.push_back({K::Button, 2, "Cancel", 396, 420, 90, 28});
        // Moved into the table like the user filter.
        templates.push_back(std::move(dialog));
    }

    // Rotation By Any Angle: the angle and the background colour with its swatch.
    templates.push_back({"RotateDlg", "Rotation By Any Angle", 350, 330, {
        {K::GroupBox, -1, "Set Background", 4, 4, 108, 220},
        {K::Label, -1, "&R", 12, 24, 24, 20},
        {K::VerticalScrollBar, 10, "", 14, 46, 20, 140},
        {K::Edit, 13, "", 6, 192, 34, 24},
        {K::Label, -1, "&G", 44, 24, 24, 20},
        {K::VerticalScrollBar, 11, "", 46, 46, 20, 140},
        {K::Edit, 14, "", 40, 192, 34, 24},
        {K::Label, -1, "&B", 78, 24, 24, 20},
        {K::VerticalScrollBar, 12, "", 80, 46, 20, 140},
        {K::Edit, 15, "", 74, 192, 34, 24},
        {K::Label, -1, "Background Colour", 116, 188, 220, 20},
        {K::Picture, 510, "", 116, 9, 220, 177},
        {K::Label, -1, "Rotation Angle -360 to 360 deg", 8, 234, 200, 22},
        {K::Edit, 1106, "", 210, 230, 80, 26},
        {K::Label, -1, "Paste in RGB", 8, 264, 200, 22},
        {K::Edit, 1107, "", 210, 260, 80, 26},
        {K::Button, 1108, "Get Colour", 8, 294, 100, 28},
        {K::DefaultButton, 1, "&OK", 146, 294, 90, 28},
        {K::Button, 2, "&CANCEL", 246, 294, 90, 28},
    }});

    // The Exif report: the text on the left, the thumbnail at (535, 25) at its own size.
    templates.push_back({"ExifThumbDlg", "QOB JPEG Exif File Information", 720, 440, {
        {K::TextBox, 113, "", 10, 10, 515, 420},
        {K::Picture, 116, "", 535, 25, 160, 120},
        {K::Button, 115, "&Copy text to Clipboard", 535, 352, 175, 32},
        {K::DefaultButton, 1, "OK", 535, 398, 90, 32},
    }});

    // ThumbNail Setup: the sheet size, the thumbnail size and the labels.
    templates.push_back({"THUMBSETUPDLG", "ThumbNail Setup", 600, 420, {
        {K::GroupBox, -1, "Sheet Size", 8, 8, 280, 330},
        {K::RadioButton, 600, "Full Screen", 20, 30, 160, 22, 1},
        {K::RadioButton, 601, "Print Page Size", 20, 56, 160, 22, 1},
        {K::Edit, 649, "", 190, 54, 50, 24},
        {K::Label, -1, "%", 244, 58, 20, 20},
        {K::RadioButton, 602, "640 * 480", 20, 82, 160, 22, 1},
        {K::RadioButton, 603, "480 * 640", 20, 108, 160, 22, 1},
        {K::RadioButton, 604, "800 * 600", 20, 134, 160, 22, 1},
        {K::RadioButton, 605, "600 * 800", 20, 160, 160, 22, 1},
        {K::RadioButton, 606, "1024 * 768", 20, 186, 160, 22, 1},
        {K::RadioButton, 607, "768 * 1024", 20, 212, 160, 22, 1},
        {K::RadioButton, 608, "Custom", 20, 238, 160, 22, 1},
        {K::Label, -1, "Width", 36, 268, 60, 20},
        {K::Edit, 644, "", 100, 264, 70, 24},
        {K::Label, -1, "Height", 36, 298, 60, 20},
        {K::Edit, 645, "", 100, 294, 70, 24},
        {K::GroupBox, -1, "ThumbNail Size", 300, 8, 290, 250},
        {K::RadioButton, 630, "90 * 90", 312, 30, 160, 22, 2},
        {K::RadioButton, 631, "100 * 100", 312, 56, 160, 22, 2},
        {K::RadioButton, 632, "120 * 120", 312, 82, 160, 22, 2},
        {K::RadioButton, 633, "160 * 160", 312, 108, 160, 22, 2},
        {K::RadioButton, 634, "ThumbNails Across Page", 312, 134, 200, 22, 2},
        {K::Edit, 648, "", 516, 132, 50, 24},
        {K::RadioButton, 635, "Custom", 312, 160, 160, 22, 2},
        {K::Label, -1, "Width", 328, 190, 60, 20},
        {K::Edit, 646, "", 392, 186, 70, 24},
        {K::Label, -1, "Height", 328, 220, 60, 20},
        {K::Edit, 647, "", 392, 216, 70, 24},
        {K::CheckBox, 610, "Show Image Filename", 312, 266, 260, 22},
        {K::CheckBox, 641, "Wrap Long Filenames", 312, 292, 260, 22},
        {K::CheckBox, 642, "Show Image Dimensions", 312, 318, 260, 22},
        {K::DefaultButton, 1, "&OK", 390, 380, 90, 28},
        {K::Button, 2, "&Cancel", 496, 380, 90, 28},
    }});

    // Returned by value, so the caller receives the whole list built here.
    return templates;
}

} // namespace

// Returns the single table that every lookup goes through.
const std::vector<DialogTemplate>& DialogTemplates()
{
    // A function-local static, so the table is built on the first call only, and the language
    // makes that first build happen once even with concurrent callers. Later calls return the same
    // vector, and references and pointers into it stay valid until the program ends.
    static const std::vector<DialogTemplate> templates = MakeTemplates();
    // A const reference, so callers read the templates in place and cannot change them.
    return templates;
}

namespace {

// Resource names are matched without regard to case, as the dialog box call matches them.
bool SameNameNoCase(std::string_view a, std::string_view b)
{
    // Names of different lengths can never match. This check also lets the loop below index both
    // names with the same k without running past the shorter one.
    if (a.size() != b.size())
        return false;
    // Each byte is cast to unsigned char before std::tolower, because passing a negative char
    // value to it is undefined. The letters are then compared in lower case. For example,
    // "thumbsetupdlg" matches the template "THUMBSETUPDLG", and "zTreePathDlg" matches
    // "ZTREEPATHDLG".
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    // Every byte matched, so two names of equal length that differ only in letter case count as
    // the same.
    return true;
}

} // namespace

// A linear scan over the shared table. The returned pointer refers to the static table, never to a
// copy, and the caller must not free it.
const DialogTemplate* FindDialogTemplate(std::string_view name)
{
    // Stops at the first template whose name matches without regard to case. Because the scan
    // follows the order MakeTemplates pushed the templates in, a later template with the same name
    // is never reached.
    for (const DialogTemplate& dialog : DialogTemplates())
        if (SameNameNoCase(name, dialog.Name))
            return &dialog;
    // No template has this name, so the caller receives null and must check for it before reading
    // the template.
    return nullptr;
}
