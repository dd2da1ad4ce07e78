// Showing the picture: window placement for the zoom modes and painting.
#pragma once

#include <string>

#include "platform/platform.h"

// Shows a freshly loaded picture: sizes the window to it (unless the ZAAP link runs or the
// mode is 'B'), puts its title up and paints it in the current ViewMode.
void ShowLoadedPicture(WindowHandle window, const std::string& path);
