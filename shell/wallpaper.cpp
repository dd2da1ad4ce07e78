// The wallpaper: written through the save pipeline (so through the safe writer: a failed
// write leaves the earlier wallpaper file whole), then handed to the desktop by the
// desktop's own tool, started without a shell with the path as one argument.
#include "shell/wallpaper.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/messages.h"
#include "core/save_pipeline.h"
#include "core/text.h"

namespace {

// A file URI for a path: every byte outside the unreserved set and '/' is escaped.
std::string FileUri(const std::string& path)
{
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            uri += static_cast<char>(c);
        else
            uri += FormatText("%%%02X", c);
    }
    return uri;
}

// True when the ':'-separated desktop list names `name` (any case).
bool DesktopNamed(const std::string& desktops, const char* name)
{
    std::size_t from = 0;
    while (from <= desktops.size()) {
        std::size_t colon = desktops.find(':', from);
        if (colon == std::string::npos)
            colon = desktops.size();
        const std::string one = desktops.substr(from, colon - from);
        if (one.size() == std::char_traits<char>::length(name) && StartsWithNoCase(one, name))
            return true;
        from = colon + 1;
    }
    return false;
}

} // namespace

std::string WallpaperFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/')
        return std::string(data) + "/quobrix/";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/share/quobrix/";
}

std::vector<std::vector<std::string>> WallpaperPrograms(const std::string& desktop, const std::string& path)
{
    if (DesktopNamed(desktop, "GNOME") || DesktopNamed(desktop, "Unity")) {
        // The light and the dark style each have a picture of their own.
        const std::string uri = FileUri(path);
        return {{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
                {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}};
    }
    if (DesktopNamed(desktop, "KDE"))
        return {{"plasma-apply-wallpaperimage", path}};
    if (DesktopNamed(desktop, "XFCE"))
        return {{"xfconf-query", "--channel", "xfce4-desktop", "--property",
                 "/backdrop/screen0/monitor0/workspace0/last-image", "--create", "--type", "string", "--set", path}};
    return {};
}

int SetWallpaper(WindowHandle window, std::string& pathBuffer)
{
    const std::string folder = WallpaperFolder();
    const std::string path = folder + "QOBWallPaper.bmp";
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    // The wallpaper file becomes the quick save's target only once it is written.
    const std::uint32_t lastKind = SaveKind;
    SaveKind = 0;
    if (WriteCurrentImage(window, path) < 0) {
        SaveKind = lastKind;
        return -1;
    }
    pathBuffer = path;

    const char* desktopValue = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string desktop = desktopValue ? desktopValue : "";
    const auto programs = WallpaperPrograms(desktop, path);
    if (programs.empty()) {
        ShowWarning(window,
                    FormatText("Can't set the wallpaper on this desktop (XDG_CURRENT_DESKTOP=<%s>): GNOME "
                               "(gsettings), KDE Plasma (plasma-apply-wallpaperimage) and Xfce (xfconf-query) are "
                               "known. The picture is in: <%s>",
                               desktop.c_str(), path.c_str()),
                    "Set Wallpaper", MB_ICONWARNING);
        return -1;
    }
    for (const auto& arguments : programs) {
        const int status = ThePlatform().RunProgram(arguments);
        if (status != 0) {
            ShowWarning(window, FormatText("Error type <%ld> in file: <%s>", static_cast<long>(status), path.c_str()),
                        "Set Wallpaper", MB_ICONWARNING);
            return -1;
        }
    }
    return 0;
}
