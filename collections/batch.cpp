#include "collections/batch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <glob.h>

#include "collections/file_list.h"
#include "collections/thumbnails.h"
#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/save_pipeline.h"
#include "core/text.h"
#include "ops/colour_adjust.h"
#include "ops/colour_reduction.h"
#include "ops/filters.h"
#include "ops/resize.h"
#include "ops/rotate_flip.h"

BatchOptionsRecord BatchOptions;

namespace {

// The files of a wildcard run, in alphabetical order of their paths.
std::vector<std::string> WildcardFiles;

// The words of the command line, tested in this order over their compared characters.
enum class Word {
    Negative, Greyscale, StartZaap, ReduceColours, DitherPasses, SaveExif, SlideDelay, SwapColours,
    Resize, Filter, ResizeTo, Rotate, Flip, SaveFile, Quality, Exit,
};
struct WordEntry {
    const char* Text;
    Word Kind;
};
constexpr WordEntry Words[] = {
    {"Negative", Word::Negative},        {"Greyscale", Word::Greyscale},
    {"StartZAAP", Word::StartZaap},      {"ReduceColours=", Word::ReduceColours},
    {"DitherPasses=", Word::DitherPasses}, {"SaveExif", Word::SaveExif},
    {"SlideDelay=", Word::SlideDelay},   {"SwapColours=", Word::SwapColours},
    {"Resize=", Word::Resize},           {"Filter=", Word::Filter},
    {"ResizeTo=", Word::ResizeTo},       {"Rotate=", Word::Rotate},
    {"Flip=", Word::Flip},               {"SaveFile=", Word::SaveFile},
    {"Quality=", Word::Quality},         {"Exit", Word::Exit},
};

const WordEntry* MatchWord(const std::string& token)
{
    for (const WordEntry& word : Words)
        if (StartsWithNoCase(token, word.Text))
            return &word;
    return nullptr;
}

// The word an argument names: one that starts with '/' and whose text after it matches a
// word of the table; nullptr for any other argument.
const WordEntry* ArgumentWord(const std::string& argument)
{
    if (argument.size() < 2 || argument[0] != '/')
        return nullptr;
    return MatchWord(argument.substr(1));
}

// Applies one word; `value` is the token after the compared text.
void ApplyWord(const WordEntry& word, const std::string& token)
{
    BatchOptionsRecord& options = BatchOptions;
    const std::string value = token.substr(std::strlen(word.Text));
    switch (word.Kind) {
    case Word::Negative:
        options.Negative = true;
        options.ProcessingRequested = true;
        break;
    case Word::Greyscale:
        options.Greyscale = true;
        options.ProcessingRequested = true;
        break;
    case Word::StartZaap:
        options.StartZaap = true;
        options.ProcessingRequested = false;
        break;
    case Word::ReduceColours: {
        const unsigned n = static_cast<unsigned>(std::atoi(value.c_str())) & 0xFF;
        options.ReduceColours = n < 4 ? 1 : n < 8 ? 4 : 8;
        options.ProcessingRequested = true;
        break;
    }
    case Word::DitherPasses: {
        const char method = value.empty() ? 0 : value[0];
        DitherMethod = (method == '1' || method == '2' || method == '3') ? method : '2';
        break;
    }
    case Word::SaveExif:
        Settings.SaveExifHeaderToFile = true;
        options.ProcessingRequested = true;
        break;
    case Word::SlideDelay: {
        // Below 3 tenths (negative values count as large) gives 3 seconds; so does a
        // value whose milliseconds would not fit.
        const unsigned n = static_cast<unsigned>(std::atoi(value.c_str()));
        Settings.SlideShowDuration = n < 3 || n > 20000000u ? 3000 : static_cast<int>(n * 100);
        break;
    }
    case Word::SwapColours:
        if (value.compare(0, 2, "RG") == 0)
            options.SwapCode = 46;
        else if (value.compare(0, 2, "RB") == 0)
            options.SwapCode = 45;
        else if (value.compare(0, 2, "GB") == 0)
            options.SwapCode = 47;
        else
            options.SwapCode = 48;
        options.ProcessingRequested = true;
        break;
    case Word::Resize: {
        const double factor = BoundResizeScale(std::atof(value.c_str()));
        options.ResizeMode = 1;
        options.ResizeFactor = factor;
        ResizeSettings.WidthScale = ResizeSettings.HeightScale = factor;
        options.ProcessingRequested = true;
        break;
    }
    case Word::Filter:
        // The value is the user-defined filter record, divisor as given (0: the weight sum).
        ParseFilterValue(value);
        options.Filter = true;
        options.ProcessingRequested = true;
        break;
    case Word::ResizeTo:
        options.ResizeMode = 255;
        options.ResizeBox = value;
        options.ProcessingRequested = true;
        break;
    case Word::Rotate:
        if (value.compare(0, 2, "27") == 0)
            options.Rotation = '7';
        else if (value.compare(0, 2, "18") == 0)
            options.Rotation = '8';
        else if (value.compare(0, 2, "90") == 0)
            options.Rotation = '9';
        else
            options.Rotation = 0;
        options.ProcessingRequested = true;
        break;
    case Word::Flip:
        if (!value.empty() && (value[0] == 'H' || value[0] == 'V'))
            options.Flip = value[0];
        options.ProcessingRequested = true;
        break;
    case Word::SaveFile:
        options.SaveFile = value;
        TrimTrailingBlanks(options.SaveFile);
        options.ProcessingRequested = true;
        break;
    case Word::Quality: {
        const int quality = std::atoi(value.c_str());
        Settings.DefaultJPEGQuality = (quality < 1 || quality > 100) ? 75 : quality;
        break;
    }
    case Word::Exit:
        // The delay starts at the sixth character of the token ("Exit=2000").
        options.ExitDelay = token.size() > 5 ? static_cast<std::int32_t>(std::atol(token.c_str() + 5)) : 0;
        options.ProcessingRequested = true;
        break;
    }
}

void ResetBatchOptions()
{
    const int errors = BatchOptions.Errors;
    BatchOptions = BatchOptionsRecord{};
    BatchOptions.Errors = errors;
    SaveKind = 4;
    DitherMethod = '2';
    Settings.SaveExifHeaderToFile = false;
}

// A wildcard run's output: the write directory, the entry's name part cut at its last
// '.', and the output extension.
std::string WildcardOutputName(const std::string& entry)
{
    std::string name(FileNamePart(entry));
    CutExtension(name);
    const std::string& directory = BatchOptions.WriteDirectory;
    if (directory.empty())
        return name + BatchOptions.OutputExtension;
    return directory + name + BatchOptions.OutputExtension;
}

// Lists the pictures the pattern matches. Folders (marked with a trailing '/'), names
// with no picture kind, thumbnail databases and list files are left out, as the list
// batch run leaves them out.
void ListWildcardFiles(const std::string& pattern)
{
    WildcardFiles.clear();
    // Only '*' and '?' are wildcards: brackets and backslashes in names are plain
    // characters, so they are escaped for the matcher.
    std::string escaped;
    for (const char c : pattern) {
        if (c == '[' || c == ']' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    glob_t found{};
    if (glob(escaped.c_str(), GLOB_NOSORT | GLOB_MARK, nullptr, &found) == 0) {
        for (std::size_t k = 0; k < found.gl_pathc; ++k) {
            const std::string_view path = found.gl_pathv[k];
            std::uint32_t kind = 0;
            if (path.empty() || path.back() == '/')
                continue;
            if (FileKindFromName(std::string(FileNamePart(path)), kind) < 0 || kind == 11 || kind == 12)
                continue;
            WildcardFiles.emplace_back(path);
        }
    }
    globfree(&found);
    std::sort(WildcardFiles.begin(), WildcardFiles.end());
}

// The factor that fits a picture into the ResizeTo= box "W*H" (each read as an unsigned
// 16-bit number): the smaller of the two scales, 1 for a picture without size.
double ResizeToFactor(const std::string& box)
{
    const std::size_t star = box.find('*');
    const auto readSize = [](const std::string& text) {
        return static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 10));
    };
    const double boxWidth = readSize(box.substr(0, star));
    const double boxHeight = star == std::string::npos ? 0.0 : readSize(box.substr(star + 1));
    if (CurrentImage.Width == 0 || CurrentImage.Height == 0)
        return 1.0;
    return std::min(boxWidth / CurrentImage.Width, boxHeight / CurrentImage.Height);
}

void CountError()
{
    ++BatchOptions.Errors;
}

// One entry of a wildcard or list run: the entry is the input file, `output` the SaveFile
// (empty: nothing is written). A copy of the entry is handed on, never the run's own
// storage, since a load may change the list.
bool ProcessRunEntry(WindowHandle window, std::string entry, std::string output)
{
    BatchOptions.InputFile = std::move(entry);
    BatchOptions.SaveFile = std::move(output);
    if (ProcessBatchFile(window) < 0) {
        CountError();
        return false;
    }
    return true;
}

} // namespace

int ParseBatchCommandLine(WindowHandle window, std::string& inputPart, const std::vector<std::string>& arguments)
{
    EndLogRoute();
    inputPart.clear();
    if (arguments.empty())
        return 0;

    const bool savedExif = Settings.SaveExifHeaderToFile;
    ResetBatchOptions();

    // Each argument is one token. One that starts with '/' and names a word is a word;
    // the first argument that is not a word is the input part.
    bool haveInput = false;
    for (const std::string& argument : arguments) {
        if (const WordEntry* word = ArgumentWord(argument)) {
            ApplyWord(*word, argument.substr(1));
            continue;
        }
        if (!haveInput) {
            inputPart = argument;
            TrimTrailingBlanks(inputPart);
            haveInput = true;
        }
    }
    BatchOptions.Wildcard = inputPart.find_first_of("?*") != std::string::npos;

    if (!BatchOptions.ProcessingRequested) {
        // A command line that asks for no processing leaves the setting as it was read.
        Settings.SaveExifHeaderToFile = savedExif;
        return 0;
    }

    BatchOptions.SavedGIFAnimation = Settings.GIFAnimation;
    BatchOptions.BatchIndex = 0;
    if (BatchOptions.Wildcard) {
        // Until the first file is taken, log lines name the pattern.
        BatchOptions.InputFile = inputPart;
        RouteMessagesToLog(inputPart);
        ListWildcardFiles(inputPart);
        // The output extension is taken from the last '.' of SaveFile's name part; a
        // SaveFile with no folder writes into the current directory.
        const std::string_view name = FileNamePart(BatchOptions.SaveFile);
        const std::size_t dot = name.rfind('.');
        BatchOptions.OutputExtension = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
        BatchOptions.WriteDirectory = std::string(DirectoryPart(BatchOptions.SaveFile));
    } else {
        BatchOptions.InputFile = inputPart;
        RouteMessagesToLog(inputPart);
    }
    if (!ThePlatform().SetTimer(window, 4, 1000)) {
        ShowWarning(window, "Too many timers open for Batch Processing!", "Batch Process");
        CountError();
        return -1;
    }
    return 2;
}

std::vector<std::string> IgnoredArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> ignored;
    bool haveInput = false;
    for (const std::string& argument : arguments) {
        if (ArgumentWord(argument))
            continue;
        if (haveInput)
            ignored.push_back(argument);
        haveInput = true;
    }
    return ignored;
}

void BatchStep(WindowHandle window)
{
    BatchOptionsRecord& options = BatchOptions;
    const bool haveEntry = options.Wildcard && options.BatchIndex < WildcardFiles.size();
    if (haveEntry) {
        const std::string& entry = WildcardFiles[options.BatchIndex];
        RouteMessagesToLog(entry);
        ProcessRunEntry(window, entry, options.SaveFile.empty() ? std::string() : WildcardOutputName(entry));
    } else if (!options.Wildcard) {
        if (ProcessBatchFile(window) < 0)
            CountError();
    }
    ++options.BatchIndex;
    if (options.Wildcard && options.BatchIndex < WildcardFiles.size()) {
        if (!ThePlatform().SetTimer(window, 4, 0)) {
            ShowWarning(window, "Too many timers open for Batch Processing!", "Batch Process");
            CountError();
        }
        return;
    }
    Settings.GIFAnimation = options.SavedGIFAnimation;
    ThePlatform().KillTimer(window, 4);
    if (!ThePlatform().SetTimer(window, 3, static_cast<std::uint32_t>(options.ExitDelay))) {
        ShowWarning(window, "Too many timers open for AutoExit!", "Batch Process");
        CountError();
    }
    // Without an Exit word the window stays open for the user: what happens next is no
    // part of the run, and its messages are boxes again. With one, the messages of the
    // closing (the settings file written back) still belong to the run.
    if (options.ExitDelay < 0)
        EndLogRoute();
}

int ProcessBatchFile(WindowHandle window)
{
    BatchOptionsRecord& options = BatchOptions;
    const bool gifAnimation = Settings.GIFAnimation;
    Settings.GIFAnimation = false;

    // A wildcard run's pictures are known by their own names, as the entries of a file
    // list are; a folder named like another kind does not change how they are read.
    const std::string kindName =
        options.Wildcard ? std::string(FileNamePart(options.InputFile)) : options.InputFile;
    std::uint32_t kind = 0;
    if (FileKindFromName(kindName, kind) < 0) {
        Settings.GIFAnimation = gifAnimation;
        ShowWarning(window, FormatText("Error: File type not Supported: <%s>", options.InputFile.c_str()),
                    "Batch Process");
        return -1;
    }
    CurrentImage.FileKind = kind;
    std::string path = options.InputFile;
    const int loaded = LoadImageFile(window, path);
    Settings.GIFAnimation = gifAnimation;
    if (loaded < 0)
        return -1;
    // A list file was read (and its own run done): there is no picture of it to change.
    if (kind == 12)
        return 0;

    // The operations run in a fixed order whatever the order of the words.
    if (options.ResizeMode == 255) {
        options.ResizeFactor = ResizeToFactor(options.ResizeBox);
        ResizeSettings.WidthScale = ResizeSettings.HeightScale = options.ResizeFactor;
    }
    if (options.ResizeMode == 1 || options.ResizeMode == 255) {
        ResizeSettings.HeightScale = options.ResizeFactor;
        if (ResizeImage(window, options.ResizeFactor) < 0) {
            ShowWarning(window, "Resize failed!", "Batch Process");
            return -1;
        }
    }

    if (options.ReduceColours < 24) {
        if (ReduceColourDepth(window, options.ReduceColours, options.InputFile, "Batch Process") < 0) {
            ShowWarning(window, "Reduce Colour Depth failed!", "Batch Process");
            return -1;
        }
        OutputDepth = options.ReduceColours;
    }

    // The turn, then the flip, as the menu commands do them but without undo snapshots.
    if (options.Rotation != 0)
        TurnPicture(window, options.Rotation, "Batch Process");
    if (options.Flip == 'V')
        FlipVertical(window, "Batch Process");
    else if (options.Flip == 'H')
        FlipHorizontal(window, "Batch Process");

    if (options.SwapCode != 0)
        SwapChannels(window, options.SwapCode);
    // A refused filter is reported and the picture is saved all the same.
    if (options.Filter && ApplyFilter(window, UserFilterRecord) < 0)
        ShowWarning(window, "Saved from a divide by zero!", "Batch Filter");
    if (options.Negative)
        MakeNegative(window);
    if (options.Greyscale)
        MakeGreyscale(window);

    if (options.SaveFile.empty())
        return 0;
    // The format is the one the output's extension names: a '.' in a folder or earlier in
    // the name (kept by wildcard outputs) does not choose it.
    const std::string_view name = FileNamePart(options.SaveFile);
    const std::size_t dot = name.rfind('.');
    std::uint32_t saveKind = 0;
    if (dot == std::string_view::npos || FileKindFromName(std::string(name.substr(dot)), saveKind) < 0) {
        ShowWarning(window, FormatText("Error: File type not Supported: <%s>", options.SaveFile.c_str()),
                    "Batch Process");
        return -1;
    }
    SaveKind = saveKind;
    return WriteCurrentImage(window, options.SaveFile) < 0 ? -1 : 0;
}

bool ListBatchAsks = true;

std::string ListOutputName(const std::string& entry)
{
    std::string name = entry;
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    TrimTrailingBlanks(name);
    std::uint32_t kind = 0;
    const bool keepsKind = FileKindFromName(name, kind) >= 0 && (kind == 0 || kind == 4 || kind == 5 || kind == 10);
    if (!keepsKind) {
        CutExtension(name);
        name += ".jpg";
    }
    if (BatchOptions.WriteDirectory.empty())
        return name;
    return BatchOptions.WriteDirectory + std::string(FileNamePart(name));
}

namespace {

// The one question before an interactive list run writes anything.
bool ConfirmListRun(WindowHandle window, std::size_t entries)
{
    const std::string& list = FileList.ListPath;
    const std::string text =
        BatchOptions.WriteDirectory.empty()
            ? FormatText("Process the %d files of the list %s?\nEach result is written beside its picture: "
                         "BMP, JPEG, TGA and PNG originals will be replaced, other pictures are written as "
                         "NAME.jpg.",
                         static_cast<int>(entries), list.c_str())
            : FormatText("Process the %d files of the list %s?\nThe results are written into %s.",
                         static_cast<int>(entries), list.c_str(), BatchOptions.WriteDirectory.c_str());
    return ThePlatform().MessageBox(window, text, "Viewer", MB_ICONQUESTION | MB_YESNO) == IDYES;
}

} // namespace

int RunListBatch(WindowHandle window)
{
    BatchOptionsRecord& options = BatchOptions;
    auto endRun = [&options](int result) {
        options.ResizeMode = 0;
        return result;
    };

    // Step 1: a write directory that is not there is asked for again.
    if (!options.WriteDirectory.empty()) {
        std::error_code error;
        if (!std::filesystem::is_directory(options.WriteDirectory, error)) {
            if (SetupSaveAsDirectory(window) != IDOK || Settings.SaveDir.empty())
                return endRun(-1);
            options.WriteDirectory = Settings.SaveDir;
        }
    }

    // A copy of the names: the loads below must not work on the list's own storage.
    std::vector<std::string> entries;
    entries.reserve(FileList.Entries.size());
    for (const FileEntry& entry : FileList.Entries)
        entries.push_back(entry.Name);

    const bool logged = MessagesGoToLog();
    if (ListBatchAsks && !logged && !ConfirmListRun(window, entries.size()))
        return endRun(-1);

    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    const std::string inputFile = options.InputFile, saveFile = options.SaveFile;
    const bool wildcard = options.Wildcard;
    const std::string logName = MessageRoute.LogName;
    options.Wildcard = false;
    const bool gifAnimation = Settings.GIFAnimation;
    int written = 0;
    for (const std::string& entry : entries) {
        std::uint32_t kind = 0;
        if (FileKindFromName(entry, kind) < 0 || kind == 11 || kind == 12)
            continue;
        if (logged)
            RouteMessagesToLog(entry);
        if (ProcessRunEntry(window, entry, ListOutputName(entry)))
            ++written;
    }
    if (logged)
        RouteMessagesToLog(logName);
    Settings.GIFAnimation = gifAnimation;
    options.InputFile = inputFile;
    options.SaveFile = saveFile;
    options.Wildcard = wildcard;
    ThePlatform().SetCursor(oldCursor);
    return endRun(written);
}

int SetupSaveAsDirectory(WindowHandle window)
{
    char pending = Settings.SaveDirMode == 'U' ? 'U' : 'C';
    return ThePlatform().DialogBox(window, "SavePathDlg", [&](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            controls.SetText(1085, Settings.SaveDir);
            controls.SetChecked(1103, pending == 'U');
            controls.SetChecked(1105, pending != 'U');
            controls.SetFocus(pending == 'U' ? 1103 : 1105);
            return;
        }
        switch (id) {
        case 1103: pending = 'U'; break;
        case 1105: pending = 'C'; break;
        case IDOK: {
            Settings.SaveDirMode = pending;
            if (pending == 'C') {
                Settings.SaveDir = LastInputDir;
            } else {
                std::string directory = controls.Text(1085);
                LimitText(directory, 260);
                TrimTrailingBlanks(directory);
                // An empty field stays empty: no folder is chosen (never the root).
                if (!directory.empty() && directory.back() != '/')
                    directory += '/';
                Settings.SaveDir = directory;
            }
            controls.End(IDOK);
            break;
        }
        case IDCANCEL: controls.End(IDCANCEL); break;
        default: break;
        }
    });
}

void ResetCollectionsState()
{
    BatchOptions = BatchOptionsRecord{};
    WildcardFiles.clear();
    ListBatchAsks = true;
    ResetFileListState();
    ResetThumbnailState();
}
