/*
 * Links the viewer to a file manager that writes records to zbar.dat. A start opens that file and
 * reads the display rectangle from QOB.DAT. Each tick of timer 5 polls the record, and a stop or a
 * quit record closes the file, kills the timer and writes the rectangle back. All state lives in
 * the global ZaapState, so polls only work between a successful start and a stop; otherwise a poll
 * returns -1. A poll returns 1 when the status or the shown file changed, 2 when only the focus
 * changed, and 0 when nothing did.
 */
#include "zaap/zaap_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "core/messages.h"
#include "core/safe_file.h"
#include "core/settings_record.h"
#include "core/text.h"
#include "config/settings.h"

ZaapStateRecord ZaapState;

namespace {

// Sleeps for the full time: an interrupted nanosleep leaves the remaining time in `wait`, and the
// loop calls it again with that.
void PauseMilliseconds(int milliseconds)
{
    timespec wait{0, static_cast<long>(milliseconds) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

// May be called when nothing is open; -1 marks that there is no descriptor.
void CloseZbar()
{
    if (ZaapState.File >= 0)
        close(ZaapState.File);
    ZaapState.File = -1;
    ZaapState.Open = false;
}

std::string ZbarPath()
{
    return Settings.ZTreePath + "zbar.dat";
}

} // namespace

// Replaceable so tests can count pauses instead of sleeping; ResetZaapState puts the real pause
// back.
void (*ZaapRetryPause)(int) = PauseMilliseconds;

void ResetZaapState()
{
    CloseZbar();
    ZaapState = ZaapStateRecord{};
    ZaapRetryPause = PauseMilliseconds;
}

namespace {

constexpr const char* QobDatName = "QOB.DAT";

std::string ProgramQobDat()
{
    return Settings.ProgramDir + QobDatName;
}

std::string UserQobDat()
{
    const std::string folder = UserSettingsFolder();
    return folder.empty() ? std::string() : folder + QobDatName;
}

// The program's folder takes QOB.DAT when the user may write there (and may replace a
// QOB.DAT already in it).
bool ProgramFolderTakesQobDat()
{
    // Creating a file in the folder needs write and search rights on it; access checks these for
    // the real user id.
    if (Settings.ProgramDir.empty() || access(Settings.ProgramDir.c_str(), W_OK | X_OK) != 0)
        return false;
    const std::string file = ProgramQobDat();
    // True when there is no QOB.DAT yet, or when the existing one may be written.
    return access(file.c_str(), F_OK) != 0 || access(file.c_str(), W_OK) == 0;
}

bool ReadQobDatFrom(const std::string& path)
{
    if (path.empty())
        return false;
    // O_NONBLOCK keeps a FIFO at that name from blocking the open, and the regular-file check
    // below then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    char buffer[100];
    // A single read of at most 100 bytes. An empty file still counts as found and leaves the
    // rectangle as it was.
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got > 0)
        ParseQobDat(std::string(buffer, static_cast<std::size_t>(got)), ZaapState.Rect);
    return true;
}

bool WriteQobDatTo(const std::string& path, const std::string& text)
{
    if (path.empty())
        return false;
    SafeFileWriter writer;
    // Stops at the first step that fails, and returns true only if all three succeed.
    return writer.Open(path) && writer.Write(text.data(), text.size()) && writer.Commit();
}

} // namespace

std::string QobDatPath()
{
    if (ProgramFolderTakesQobDat())
        return ProgramQobDat();
    const std::string user = UserQobDat();
    // Without a settings folder, the program folder is named even though it cannot take the file.
    return user.empty() ? ProgramQobDat() : user;
}

void ReadQobDat()
{
    // Where it is written now first; the other place holds one written before (beside a
    // program whose folder has since become read-only, or the other way round).
    const std::string primary = QobDatPath();
    const std::string other = primary == ProgramQobDat() ? UserQobDat() : ProgramQobDat();
    if (!ReadQobDatFrom(primary))
        ReadQobDatFrom(other);
    // Whatever was read, or the default when neither file parsed, is clamped to the screen.
    const ScreenMetrics screen = ThePlatform().Metrics();
    ClampZBarRectangle(ZaapState.Rect, screen.ScreenWidth, screen.ScreenHeight);
}

bool WriteQobDat()
{
    const std::string text = FormatQobDat(ZaapState.Rect);
    const std::string path = QobDatPath();
    if (path == ProgramQobDat()) {
        if (WriteQobDatTo(path, text))
            return true;
        // The program's folder refused after all (a read-only file system): the user's
        // settings folder keeps it instead.
        const std::string user = UserQobDat();
        if (user.empty())
            return false;
        std::error_code error;
        // The error_code form does not throw; a folder that cannot be made shows up as a failed
        // write.
        std::filesystem::create_directories(std::string(DirectoryPart(user)), error);
        return WriteQobDatTo(user, text);
    }
    std::error_code error;
    std::filesystem::create_directories(std::string(DirectoryPart(path)), error);
    return WriteQobDatTo(path, text);
}

ZbarRecord ReadZbarRecord(int file)
{
    // An earlier error status is dropped on each read, so one good read ends it.
    if (ZaapState.Status == 'Z')
        ZaapState.Status = 'D';
    std::uint8_t buffer[ZbarMaxBytes];
    std::size_t count = 0;
    int shortReads = 0, sequenceErrors = 0, checksumErrors = 0;
    bool valid = false;
    // At most 50 failed attempts in all, with a 20 ms pause after each, so about a second passes
    // before giving up.
    while (shortReads + sequenceErrors + checksumErrors < 50) {
        // pread always starts at offset 0 and leaves the file position alone, so each attempt
        // reads the record from its start; a failed read counts as zero bytes.
        const ssize_t got = pread(file, buffer, sizeof buffer, 0);
        count = got > 0 ? static_cast<std::size_t>(got) : 0;
        const ZbarCheck check = CheckZbarRecord(buffer, count);
        if (check == ZbarCheck::Valid) {
            valid = true;
            break;
        }
        if (check == ZbarCheck::Short)
            ++shortReads;
        else if (check == ZbarCheck::SequenceError)
            ++sequenceErrors;
        else
            ++checksumErrors;
        ZaapRetryPause(20);
    }
    ZbarRecord record = ParseZbarRecord(buffer, count);
    // Even a record that failed its checks gives the window id once 6 bytes have arrived.
    if (count >= 6)
        ZaapState.ManagerWindow = record.Window;
    if (!valid) {
        // The error text names the reason with the largest count; for example, a 17-byte file is
        // short on all 50 attempts and gives "Not enough bytes read".
        if (shortReads > sequenceErrors && shortReads > checksumErrors)
            ZaapState.ErrorText = "Not enough bytes read";
        else if (sequenceErrors > shortReads && sequenceErrors > checksumErrors)
            ZaapState.ErrorText = "Sequence Number Error";
        else if (checksumErrors > shortReads && checksumErrors > sequenceErrors)
            ZaapState.ErrorText = "Calculated Checksum Error";
        ZaapState.Status = 'Z';
    } else if (!record.PathTaken) {
        // A path without its ending zero before the checksum, or one too long to be a path.
        ZaapState.ErrorText = "Path too long";
        ZaapState.Status = 'Z';
    }
    return record;
}

namespace {

int Start(WindowHandle window)
{
    ZaapState.ManagerWindow = 0;
    CloseZbar();
    const std::string path = ZbarPath();
    // With no folder set, no open is tried, and the warning names the path either way.
    const int fd = Settings.ZTreePath.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        ShowWarning(window, FormatText("Can't open ZTreeWin Control File %s", path.c_str()), "ZTreeWin View");
        ZaapState.Status = 'Z';
        return -1;
    }
    ZaapState.File = fd;
    // Cleared so the first poll loads the current file even if it was shown before.
    ZaapState.LastShownPath.clear();
    ZaapState.Open = true;
    ReadQobDat();
    return 0;
}

void ReadFocus(WindowHandle window)
{
    std::uint32_t focused = 0;
    bool viewerFocused = false;
    if (ThePlatform().FocusedWindow(window, focused, viewerFocused)) {
        // The file manager counts as focused only when its id, learned from a record, matches;
        // before any record the id is 0 and never matches.
        ZaapState.ManagerFocus = ZaapState.ManagerWindow != 0 && focused == ZaapState.ManagerWindow;
        ZaapState.ViewerFocus = viewerFocused;
    } else {
        // The desktop cannot say which window has the focus: while the link runs the file
        // manager counts as focused, so the viewer stays on top of it.
        ZaapState.ManagerFocus = true;
        ZaapState.ViewerFocus = false;
    }
}

bool FocusUnchanged()
{
    return ZaapState.ManagerFocus == ZaapState.PreviousManagerFocus &&
           ZaapState.ViewerFocus == ZaapState.PreviousViewerFocus;
}

void KeepFocus()
{
    ZaapState.PreviousManagerFocus = ZaapState.ManagerFocus;
    ZaapState.PreviousViewerFocus = ZaapState.ViewerFocus;
}

// A writer that replaces zbar.dat by renaming a new file over it leaves the open descriptor
// on the old file: when the name leads to another file now, that one is read from here on.
void FollowReplacedFile()
{
    struct stat named {}, opened {};
    if (stat(ZbarPath().c_str(), &named) != 0 || fstat(ZaapState.File, &opened) != 0)
        return;
    // The same inode on the same device means the name still leads to the open file.
    if (named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
        return;
    const int fd = open(ZbarPath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // If the new file cannot be opened yet, the old descriptor is kept and the next poll tries
    // again.
    if (fd < 0)
        return;
    close(ZaapState.File);
    ZaapState.File = fd;
}

int Poll(WindowHandle window, std::string& path)
{
    // The first poll keeps, as the previous status, the one Start left.
    if (ZaapState.FirstPoll)
        ZaapState.FirstPoll = false;
    else
        ZaapState.PreviousStatus = ZaapState.Status;
    if (!ZaapState.Open)
        return -1;
    ReadFocus(window);
    FollowReplacedFile();
    const ZbarRecord record = ReadZbarRecord(ZaapState.File);
    // A read error ends the poll as a change, and clearing the last path makes the next good
    // record load again even if its path is the same.
    if (ZaapState.Status == 'Z') {
        ZaapState.LastShownPath.clear();
        return 1;
    }
    if (record.Status != 'Q') {
        if (record.Kind == 'F') {
            if (record.Path != ZaapState.LastShownPath) {
                ZaapState.LastShownPath = record.Path;
                path = record.Path;
                ZaapState.Status = 'F';
                return 1;
            }
            // For the same file, the poll returns 0 when the focus is as before; otherwise it
            // keeps the new focus for the next comparison and returns 2.
            if (FocusUnchanged())
                return 0;
            KeepFocus();
            return 2;
        }
        ZaapState.Status = 'D';
        ZaapState.LastShownPath.clear();
        if (FocusUnchanged())
            return ZaapState.PreviousStatus != 'D' ? 1 : 0;
        KeepFocus();
        return 2;
    }
    // A quit record ends the link: the file is closed, timer 5 stopped and the rectangle saved.
    CloseZbar();
    ZaapState.Status = 'Q';
    ZaapState.LastShownPath.clear();
    ThePlatform().KillTimer(window, 5);
    WriteQobDat();
    return 1;
}

} // namespace

int ZaapControl(WindowHandle window, ZaapMode mode, std::string& path)
{
    switch (mode) {
    case ZaapStart: return Start(window);
    case ZaapPoll: return Poll(window, path);
    case ZaapStop:
        if (ZaapState.Open) {
            ThePlatform().KillTimer(window, 5);
            CloseZbar();
        }
        // The rectangle is written even when the link was not open.
        WriteQobDat();
        return 0;
    }
    return 0;
}
