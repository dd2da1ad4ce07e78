// The dialog resources: one template a dialog, named as the program opens it, with its
// controls numbered as the dialog procedures read them. The desktop backend builds its
// dialogs from these; the headless backend uses them to tell a test when a procedure
// touches a control its dialog does not have. Further dialogs are added as rows of data.
#pragma once

#include <string_view>
#include <vector>

enum class ControlKind {
    Label,          // static text
    Edit,           // one-line edit box
    Button,         // push button
    DefaultButton,  // push button pressed by Enter
    CheckBox,
    RadioButton,    // radio buttons of one Group exclude each other
    GroupBox,       // a frame with a title around other controls
    ScrollBar,      // horizontal scroll bar
    VerticalScrollBar, // vertical scroll bar: its top end is its lowest position
    Swatch,         // an area the procedure fills with a colour
    TextBox,        // read-only text of many lines, scrolled
    Picture,        // a bitmap one to one, centred in its area (SetPicture), or a text
                    // centred on light grey (SetText)
};

struct DialogControl {
    ControlKind Kind;
    int Id;             // -1 for controls no procedure reads (labels, frames)
    const char* Text;
    int X, Y, Width, Height; // pixels in the dialog's client area
    int Group = 0;      // radio buttons: which set they belong to
};

struct DialogTemplate {
    const char* Name;   // resource name; compared without regard to case
    const char* Title;
    int Width, Height;  // client area in pixels
    std::vector<DialogControl> Controls;
};

// The template of a resource name, or nullptr.
const DialogTemplate* FindDialogTemplate(std::string_view name);

// Every template (tests check them).
const std::vector<DialogTemplate>& DialogTemplates();
