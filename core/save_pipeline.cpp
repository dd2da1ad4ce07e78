/*
 * Runs the Save As flow: the dialog starts from the remembered folder and the name offered, the
 * chosen filter position is mapped to a kind and an extension, and the kind is left in SaveKind
 * for WriteCurrentImage to dispatch on. The extension the user types is always replaced by the
 * filter's, so the file's name and its format agree. SelectedSaveFilter and SaveInitialDirectory
 * carry the last Save As choice into the icon dialog, and Settings.SaveDir carries the folder into
 * the next Save As.
 */
#include "core/save_pipeline.h"

#include <cstdio>
#include <filesystem>

#include "core/settings_record.h"
#include "core/current_image.h"
#include "core/text.h"
#include "core/format_registry.h"

// JPEG, the kind that InitSaveDialog and a picture Save As also start from.
std::uint32_t SaveKind = 4;

namespace {

// The last filter position and folder of the Save As dialog; the icon dialog keeps them.
int SelectedSaveFilter = 1;
std::string SaveInitialDirectory;

// current_path is called with an error code, so a failure gives an empty text instead of an
// exception; the result is cut to 260 characters.
std::string CurrentDirectory()
{
    std::error_code error;
    std::string directory = std::filesystem::current_path(error).string();
    LimitText(directory, 260);
    return directory;
}

// The overwrite question: 0 when the file is not there or may be replaced.
int AskOverwrite(WindowHandle window, const std::string& path)
{
    // Existence is tested by opening the file for reading, so a file that exists but cannot be
    // read counts as absent and no question is asked.
    std::FILE* existing = std::fopen(path.c_str(), "rb");
    if (!existing)
        return 0;
    std::fclose(existing);
    const int answer = ThePlatform().MessageBox(
        window, FormatText("File: <%s> Already exists. Overwrite?", path.c_str()), "SaveAs",
        MB_ICONWARNING | MB_YESNO);
    // Any answer but IDYES refuses the overwrite.
    return answer == IDYES ? 0 : -1;
}

} // namespace

const std::vector<FileFilter>& PictureSaveFilters()
{
    static const std::vector<FileFilter> filters = {
        {"JPEG Files (*.JPG)", "*.jpg"},   {"Bitmap Files (*.BMP)", "*.bmp"}, {"GIF Files (*.GIF)", "*.gif"},
        {"Targa Files (*.TGA)", "*.tga"}, {"PiNG Files (*.PNG)", "*.png"},
    };
    return filters;
}

const std::vector<FileFilter>& ThumbnailSaveFilters()
{
    static const std::vector<FileFilter> filters = [] {
        std::vector<FileFilter> list = PictureSaveFilters();
        list.push_back({"ThumbNail Files (*.TNS)", "*.tns"});
        return list;
    }();
    return filters;
}

const std::vector<FileFilter>& IconSaveFilters()
{
    static const std::vector<FileFilter> filters = {{"Icon Files (*.ICO)", "*.ico"}};
    return filters;
}

bool SaveFilterKind(int position, std::uint32_t& kind, std::string& extension)
{
    struct Entry {
        std::uint32_t Kind;
        const char* Extension;
    };
    // Indexed by filter position minus one, in the order of ThumbnailSaveFilters: position 3 is
    // GIF, giving kind 2 and ".gif".
    static constexpr Entry Entries[] = {{4, ".jpg"}, {0, ".bmp"}, {2, ".gif"}, {5, ".tga"}, {10, ".png"}, {11, ".tns"}};
    if (position < 1 || position > 6)
        return false;
    kind = Entries[position - 1].Kind;
    extension = Entries[position - 1].Extension;
    return true;
}

void InitSaveDialog(WindowHandle)
{
    SaveKind = 4;
    SelectedSaveFilter = 1;
    SaveInitialDirectory.clear();
}

std::string SuggestSaveName(const std::string& currentPath)
{
    // Only the extension of the name part is cut: a '.' in SaveDir's folders stays.
    std::string name = Settings.SaveDir + std::string(FileNamePart(currentPath));
    // With SaveDir "/pics/" and currentPath "/home/a/cat.v1.jpg" the name is "/pics/cat.v1".
    CutExtension(name);
    return name;
}

int SaveAsDialog(WindowHandle window, std::string& savePath, const std::string& currentPath,
                 bool thumbnailSheet)
{
    FileDialogRequest request;
    // An empty SaveDir falls back to the process's current folder; the folder used is kept for the
    // icon dialog.
    request.InitialDirectory = Settings.SaveDir.empty() ? CurrentDirectory() : Settings.SaveDir;
    SaveInitialDirectory = request.InitialDirectory;
    request.FileName = SuggestSaveName(currentPath);
    const bool sheet = thumbnailSheet;
    // A sheet preselects TNS at position 6 and a picture preselects JPEG at position 1, and
    // SaveKind matches that preselection while the dialog shows.
    if (sheet) {
        request.Filters = ThumbnailSaveFilters();
        request.DefaultExtension = "tns";
        request.SelectedFilter = 6;
        SaveKind = 11;
    } else {
        request.Filters = PictureSaveFilters();
        request.DefaultExtension = "jpg";
        request.SelectedFilter = 1;
        SaveKind = 4;
    }
    if (!ThePlatform().SaveFileDialog(window, request))
        return -1;
    // Remembered so that IconSaveAsDialog opens with the same position.
    SelectedSaveFilter = request.SelectedFilter;

    // The format is the filter's: the typed or default extension is dropped.
    std::string path = request.FileName;
    CutExtension(path);
    // The chosen folder becomes the next Save As's starting folder, and it is stored before the
    // filter position is checked.
    Settings.SaveDir = std::string(DirectoryPart(path));

    std::uint32_t kind = 0;
    std::string extension;
    // A position outside 1..6 writes nothing: the warning names the supported types and -1 is
    // returned.
    if (!SaveFilterKind(request.SelectedFilter, kind, extension)) {
        ShowWarning(window,
                    sheet ? FormatText("Error: Only File types JPG, BMP, GIF, TGA and TNS Supported in file: <%s>",
                                       path.c_str())
                          : FormatText("Error: Only File types JPG, BMP, GIF and TGA Supported in file: <%s>",
                                       path.c_str()),
                    "Quobrix");
        return -1;
    }
    // Filter 3 with "/tmp/dog.png" typed: the cut gives "/tmp/dog", SaveKind becomes 2 and
    // savePath "/tmp/dog.gif".
    SaveKind = kind;
    path += extension;
    // The 479-character cut comes after the extension is added.
    LimitText(path, 479);
    savePath = path;
    return AskOverwrite(window, savePath);
}

int IconSaveAsDialog(WindowHandle window, std::string& path, const std::string& suggestedPath)
{
    FileDialogRequest request;
    request.FileName = suggestedPath;
    // The suggested name loses its extension so the dialog's default "ico" applies; the result
    // gets ".ico" whatever was typed.
    CutExtension(request.FileName);
    request.Filters = IconSaveFilters();
    request.DefaultExtension = "ico";
    request.SelectedFilter = SelectedSaveFilter;
    request.InitialDirectory = SaveInitialDirectory;
    // SaveKind is ICO from here on, and it stays so even when the dialog is cancelled.
    SaveKind = 8;
    if (!ThePlatform().SaveFileDialog(window, request))
        return -1;
    path = request.FileName;
    CutExtension(path);
    path += ".ico";
    LimitText(path, 479);
    SaveKind = 8;
    return AskOverwrite(window, path);
}

int WriteCurrentImage(WindowHandle window, const std::string& path)
{
    // WriterForKind gives null for a kind with no writer; a found writer is handed its own
    // Caption.
    const FormatWriter* writer = WriterForKind(SaveKind);
    if (!writer) {
        // The message box's answer is no success: nothing was written.
        ShowWarning(window,
                    FormatText("Error: File type <%d> not supported in file: <%s>", static_cast<int>(SaveKind),
                               path.c_str()),
                    "Quobrix");
        return -1;
    }
    return writer->Write(window, path, writer->Caption);
}
