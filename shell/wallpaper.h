// Save to Wallpaper (command 9, Ctrl+W): the picture is written as a BMP into the
// program's data folder, then the running desktop is asked to show it.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// The folder the wallpaper bitmap goes to: $XDG_DATA_HOME/quobrix/, by default
// ~/.local/share/quobrix/ (ends with '/').
std::string WallpaperFolder();

// The programs that set `path` as the wallpaper of the desktop named by
// XDG_CURRENT_DESKTOP (GNOME, KDE Plasma or Xfce), each as its argument list; empty for
// any other desktop.
std::vector<std::vector<std::string>> WallpaperPrograms(const std::string& desktop, const std::string& path);

// Writes the picture to the wallpaper file (SaveKind 0, BMP) and, once it is written, asks
// the desktop to use it. `pathBuffer` (the shell's SavePath) then names the file. 0 or -1.
int SetWallpaper(WindowHandle window, std::string& pathBuffer);
