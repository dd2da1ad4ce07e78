#include "core/messages.h"

#include "core/settings_record.h"
#include "core/text.h"

MessageRouteRecord MessageRoute;

void RouteMessagesToLog(const std::string& name)
{
    MessageRoute.LogLines = true;
    MessageRoute.LogName = name;
}

void EndLogRoute()
{
    MessageRoute.LogLines = false;
    MessageRoute.LogName.clear();
}

void RouteMessagesToTitle(TitleHolder holder, bool on)
{
    if (on)
        MessageRoute.TitleHolders |= holder;
    else
        MessageRoute.TitleHolders &= ~static_cast<unsigned>(holder);
}

bool MessagesGoToLog()
{
    return MessageRoute.LogLines;
}

std::string LogLineText(const std::string& text)
{
    // One line a message, for scripts to read: the box layout's line breaks become single
    // spaces, and those at either end go.
    std::string line;
    line.reserve(text.size());
    bool pendingSpace = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            pendingSpace = !line.empty();
            continue;
        }
        if (pendingSpace) {
            line += ' ';
            pendingSpace = false;
        }
        line += c;
    }
    return line;
}

void WriteMessageLogLine(const std::string& text)
{
    ThePlatform().WriteStandardOutput(
        FormatText("%s: %s\n", MessageRoute.LogName.c_str(), LogLineText(text).c_str()));
}

void ResetMessageRoute()
{
    MessageRoute = MessageRouteRecord{};
}

namespace {

// Whether warnings go to the log or the title now instead of a box.
bool RoutedAwayFromBox()
{
    return MessageRoute.LogLines || MessageRoute.TitleHolders != 0;
}

// The routing rule shared by both warning routines. Returns true when the message was
// routed away from a box (the result is then 0).
bool RouteAwayFromBox(WindowHandle window, const std::string& text)
{
    if (MessageRoute.LogLines) {
        WriteMessageLogLine(text);
        return true;
    }
    if (MessageRoute.TitleHolders != 0) {
        ShowStatusText(window, text);
        return true;
    }
    return false;
}

} // namespace

int ShowWarning(WindowHandle window, const std::string& text, const std::string& caption, unsigned style)
{
    if (RouteAwayFromBox(window, text))
        return 0;
    ThePlatform().Beep(MB_OK);
    return ThePlatform().MessageBox(window, text, caption, style);
}

int ShowOptionalWarning(WindowHandle window, const std::string& text, const std::string& caption,
                        unsigned style)
{
    if (RouteAwayFromBox(window, text))
        return 0;
    if (!Settings.WarningFlag)
        return 0;
    ThePlatform().Beep(MB_OK);
    return ThePlatform().MessageBox(window, text, caption, style);
}

bool OptionalWarningsShown()
{
    return RoutedAwayFromBox() || Settings.WarningFlag;
}

void ShowStatusText(WindowHandle window, const std::string& text)
{
    std::string title = text;
    LimitText(title, 1024);
    ThePlatform().SetWindowTitle(window, title);
}
