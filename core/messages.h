// The message routines through which the whole program reports problems, and the route
// that decides where their texts go.
//
// A text goes to a message box with a beep, unless the subsystem that runs has routed
// messages elsewhere: a command-line batch run makes each one a "%s: %s" log line on
// standard output naming the file it works on; a slide show or the file-manager link puts
// it into the window title. The subsystem sets the route when it starts and clears it when
// it ends; nothing here looks at their own state.
#pragma once

#include <string>

#include "platform/platform.h"

struct MessageRouteRecord {
    bool LogLines = false;   // a command-line batch run is active
    std::string LogName;     // the file its log lines name
    unsigned TitleHolders = 0; // TitleHolder bits of the subsystems that want the title
};

// Subsystems that route messages into the window title while they run.
enum TitleHolder : unsigned {
    TitleForSlideShow = 1u << 0,
    TitleForFileManagerLink = 1u << 1,
};

extern MessageRouteRecord MessageRoute;

// A command-line batch run starts (log lines naming `name`) or ends (back to boxes).
void RouteMessagesToLog(const std::string& name);
void EndLogRoute();
// A subsystem that wants messages in the title starts or stops.
void RouteMessagesToTitle(TitleHolder holder, bool on);

// True while messages become log lines.
bool MessagesGoToLog();
// Writes `text` as one log line naming the route's file.
void WriteMessageLogLine(const std::string& text);
// A message as one log line: each run of line breaks becomes one space; line breaks at the
// start or the end are dropped.
std::string LogLineText(const std::string& text);

int ShowWarning(WindowHandle window, const std::string& text, const std::string& caption,
                unsigned style = MB_ICONWARNING);
int ShowOptionalWarning(WindowHandle window, const std::string& text, const std::string& caption,
                        unsigned style = MB_ICONWARNING);
// Whether an optional warning reaches the user now (a log line, the title, or a box with
// the WarningFlag setting on): a reader that meets many small faults formats their texts
// only then.
bool OptionalWarningsShown();
void ShowStatusText(WindowHandle window, const std::string& text);

// Back to message boxes (test fixtures).
void ResetMessageRoute();
