#include "shell/display.h"

#include "core/current_image.h"

// FIXME: window placement for the zoom modes comes with the desktop window; for now the
// title is put up and the window painted again.
void ShowLoadedPicture(WindowHandle window, const std::string&)
{
    ThePlatform().SetWindowTitle(window, CurrentImage.Title);
    ThePlatform().InvalidateWindow(window);
}
