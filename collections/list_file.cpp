/*
 * Reads a list file into FileList. Lines starting with ';' are skipped, lines starting with '#'
 * set options in BatchOptions and Settings, and every other line becomes an entry. ReadFileList
 * first clears the list and the list run's options, then reads, then may pass command 2000 or 21
 * to ListFileCommandHook. ListFileReader exposes the same read as a format reader, so opening a
 * list file goes through the normal loading path.
 */
#include "collections/list_file.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "collections/batch.h"
#include "collections/file_list.h"
#include "core/messages.h"
#include "core/save_pipeline.h"
#include "core/settings_record.h"
#include "core/text.h"

// While the hook is null, reading a list never starts a follow-up command.
void (*ListFileCommandHook)(WindowHandle window, int command) = nullptr;

namespace {

struct ListDirectives {
    // A later #DefaultViewFull line clears this again.
    bool AutoStartSlideShow = false;
};

// The value after a directive's compared characters.
std::string ValueAfter(const std::string& line, std::size_t compared)
{
    // `compared` is the directive's length, for example 12 for "#SlideDelay=". A line no longer
    // than that gives an empty value.
    return line.size() > compared ? line.substr(compared) : std::string();
}

// Applies one '#' line; an unknown directive is ignored.
void ApplyDirective(const std::string& line, ListDirectives& directives)
{
    BatchOptionsRecord& options = BatchOptions;
    // The test is a case-insensitive prefix match, so "#AutoStartSlideShow" matches the
    // 16-character text "#AutoStartSlideS".
    auto is = [&line](const char* text) { return StartsWithNoCase(line, text); };
    if (is("#AutoStartSlideS")) {
        directives.AutoStartSlideShow = true;
    } else if (is("#DefaultViewFull")) {
        Settings.DefaultViewFull = BIG;
        directives.AutoStartSlideShow = false;
    } else if (is("#Negative")) {
        options.Negative = true;
        options.ProcessingRequested = true;
    } else if (is("#Greyscale")) {
        options.Greyscale = true;
        options.ProcessingRequested = true;
    } else if (is("#SaveExif")) {
        Settings.SaveExifHeaderToFile = true;
        options.ProcessingRequested = true;
    } else if (is("#SlideDelay=")) {
        const unsigned n = static_cast<unsigned>(std::atoi(ValueAfter(line, 12).c_str()));
        // The value is multiplied by 100, so 50 gives 5000. Values below 3 give 3000, and so do
        // negative ones, which wrap to large unsigned numbers. The upper bound keeps n * 100
        // within int range.
        Settings.SlideShowDuration = n < 3 || n > 20000000u ? 3000 : static_cast<int>(n * 100);
    } else if (is("#SwapColours=")) {
        const std::string value = ValueAfter(line, 13);
        // RB gives 45, RG gives 46, GB gives 47, and any other value gives 48.
        if (StartsWithNoCase(value, "RG"))
            options.SwapCode = 46;
        else if (StartsWithNoCase(value, "RB"))
            options.SwapCode = 45;
        else if (StartsWithNoCase(value, "GB"))
            options.SwapCode = 47;
        else
            options.SwapCode = 48;
        options.ProcessingRequested = true;
    } else if (is("#Resize=")) {
        double factor = std::atof(ValueAfter(line, 8).c_str());
        // Factors above 10 become 10. Anything not above 0.01 becomes 0.1, including an unparsable
        // value, which atof reads as 0.
        if (factor > 10.0)
            factor = 10.0;
        else if (!(factor > 0.01))
            factor = 0.1;
        options.ResizeMode = 1;
        options.ResizeFactor = factor;
        options.ProcessingRequested = true;
    } else if (is("#Rotate=")) {
        const std::string value = ValueAfter(line, 8);
        // Only two characters are compared, so "270" gives '7'. An unknown angle sets Rotation to
        // 0 but still requests processing.
        options.Rotation = value.compare(0, 2, "27") == 0   ? '7'
                           : value.compare(0, 2, "18") == 0 ? '8'
                           : value.compare(0, 2, "90") == 0 ? '9'
                                                            : 0;
        options.ProcessingRequested = true;
    } else if (is("#Flip=")) {
        const std::string value = ValueAfter(line, 6);
        // The letter is case-sensitive. Any other value leaves Flip as it was reset.
        if (!value.empty() && (value[0] == 'H' || value[0] == 'V'))
            options.Flip = value[0];
        options.ProcessingRequested = true;
    } else if (is("#WriteDirectory=")) {
        std::string directory = ValueAfter(line, 16);
        TrimTrailingBlanks(directory);
        // A trailing slash is ensured, so output names can be appended to the directory directly.
        if (directory.empty() || directory.back() != '/')
            directory += '/';
        options.WriteDirectory = directory;
        options.ProcessingRequested = true;
    } else if (is("#Quality=")) {
        const int quality = std::atoi(ValueAfter(line, 9).c_str());
        // A quality outside 1 to 100 falls back to 75.
        Settings.DefaultJPEGQuality = (quality < 1 || quality > 100) ? 75 : quality;
        options.ProcessingRequested = true;
    }
}

// The list run's options back to none (the command-line run's own words stay as they were
// read: a list read during a command-line run replaces only what its directives set).
void ResetListDirectives()
{
    BatchOptionsRecord& options = BatchOptions;
    options.ResizeMode = 0;
    options.ResizeFactor = 1.0;
    options.Rotation = 0;
    options.Flip = 0;
    options.SwapCode = 0;
    options.Negative = false;
    options.Greyscale = false;
    options.Filter = false;
    options.ReduceColours = 24;
    options.WriteDirectory.clear();
    options.ProcessingRequested = false;
    SaveKind = 4;
}

// Both reader stages point here, so whichever stage runs reads the whole list. The name and
// context arguments are unused.
int ListHeader(WindowHandle window, const std::string& path, const std::string&, LoadContext&)
{
    return ReadFileList(window, path);
}

} // namespace

int ReadFileList(WindowHandle window, const std::string& path)
{
    FileListRecord& list = FileList;
    list.Entries.clear();
    // shrink_to_fit releases the storage of the previous list, which can hold up to 40000 entries.
    list.Entries.shrink_to_fit();
    ResetFileListPosition();
    // List mode and the locked order are set before the file is opened, so they stay set even when
    // the open fails.
    ListMode = true;
    list.ListOrderLocked = true;
    list.ListPath = path;
    ResetListDirectives();
    const bool savedExif = Settings.SaveExifHeaderToFile;
    // Exif saving is off while the file is read, so only a #SaveExif line in this list turns it
    // on.
    Settings.SaveExifHeaderToFile = false;

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
    if (!file) {
        Settings.SaveExifHeaderToFile = savedExif;
        ShowWarning(window, FormatText("File %s could not be opened", path.c_str()), "ReadFileList");
        return -1;
    }

    ListDirectives directives;
    char buffer[MaxListLine + 1];
    // Only entry lines count toward MaxFileListEntries; comments and directives do not.
    while (list.Entries.size() < MaxFileListEntries && std::fgets(buffer, sizeof buffer, file.get())) {
        std::string line(buffer);
        // A line counts as a comment only when ';' is its first character.
        if (!line.empty() && line[0] == ';')
            continue;
        if (!line.empty() && line[0] == '#') {
            ApplyDirective(line, directives);
            continue;
        }
        // Trailing blanks are trimmed from entry lines only. Directive values are parsed by atoi
        // and atof, or by their first characters.
        TrimTrailingBlanks(line);
        try {
            FileEntry entry;
            entry.Name = std::move(line);
            list.Entries.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            // The file is closed before the warning is shown.
            file.reset();
            ShowWarning(window,
                        FormatText("Not enough memory for line %d in list file: %s",
                                   static_cast<int>(list.Entries.size()), path.c_str()),
                        "ReadFileList");
            return -1;
        }
    }
    file.reset();

    // A list that asks for no processing leaves the Exif setting as it was.
    if (!BatchOptions.ProcessingRequested)
        Settings.SaveExifHeaderToFile = savedExif;
    if (list.Entries.empty()) {
        ShowWarning(window, FormatText("There are no valid filenames in list file: %s", path.c_str()),
                    "ReadFileList");
        return -1;
    }
    if (ListFileCommandHook) {
        // Processing takes precedence: such a list starts command 2000 even when #AutoStartSlideS
        // was also given.
        if (BatchOptions.ProcessingRequested)
            ListFileCommandHook(window, 2000);
        else if (directives.AutoStartSlideShow)
            ListFileCommandHook(window, 21);
    }
    return 0;
}

FormatReader ListFileReader()
{
    FormatReader reader;
    reader.ReadHeader = ListHeader;
    reader.ReadPixels = ListHeader;
    reader.WholeLoad = true;
    return reader;
}
