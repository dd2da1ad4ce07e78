/*
 * Opens the configured help file with the desktop's opener, and warns when the path is empty, is
 * not a regular file, or the opener fails.
 */
#include "shell/help.h"

#include <filesystem>

#include "core/messages.h"
#include "core/settings_record.h"
#include "core/text.h"

int OpenHelpFile(WindowHandle window)
{
    const std::string& path = Settings.HelpFilePath;
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error) || !ThePlatform().OpenWithDesktop(path)) {
        ShowWarning(window, FormatText("Can't open the help file: <%s>", path.c_str()), "QOB Help");
        return -1;
    }
    return 0;
}
