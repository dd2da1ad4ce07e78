#include "core/load_pipeline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/current_image.h"
#include "core/settings_record.h"
#include "core/text.h"
#include "core/undo.h"

FileBufferRecord FileBuffer;
std::string LastInputDir;
LoadHooksRecord LoadHooks;
SampledLoadRecord SampledLoad;

namespace {

int LastProgressShown = 0;
// The memory rows StoreImageRow stored in this pixel phase: [First, End), empty at first.
MemoryRowRange StoredRows{UINT32_MAX, 0};

// Red and blue change places in each 3-byte pixel. Four pixels at a time through a small
// copy, which the compiler turns into whole-register moves: the load of a large picture
// spends a good part of its own time here.
void SwapRedBlue24(std::uint8_t* row, std::uint32_t width)
{
    std::uint32_t x = 0;
    for (; x + 4 <= width; x += 4, row += 12) {
        std::uint8_t in[12];
        std::memcpy(in, row, 12);
        const std::uint8_t out[12] = {in[2], in[1], in[0], in[5], in[4], in[3],
                                      in[8], in[7], in[6], in[11], in[10], in[9]};
        std::memcpy(row, out, 12);
    }
    for (; x < width; ++x, row += 3)
        std::swap(row[0], row[2]);
}

// The Open dialog's filter list, in the order the dialog offers it.
const std::vector<FileFilter>& OpenFilters()
{
    static const std::vector<FileFilter> filters = {
        {"Bitmap Files (*.BMP)", "*.bmp"},
        {"Compressed Bitmap Files (*.RLE)", "*.rle"},
        {"Compuserve Files (*.GIF)", "*.gif"},
        {"ZSoft Files (*.PCX)", "*.pcx"},
        {"JPEG Files (*.JPG)", "*.jpg"},
        {"JPEG Files (*.JPEG)", "*.jpeg"},
        {"TARGA Files (*.TGA)", "*.tga"},
        {"TIFF Files (*.TIF)", "*.tif"},
        {"PNG Files (*.PNG)", "*.png"},
        {"ICON Files (*.ICO)", "*.ico"},
        {"Cursor Files (*.CUR)", "*.cur"},
        {"Animated Cursor Files (*.ANI)", "*.ani"},
        {"File List (*.LST)", "*.lst"},
        {"ThumbNail Files (*.TNS)", "*.tns"},
        {"All Supported Files (*.*)",
         "*.bmp;*.rle;*.gif;*.pcx;*.jpg;*.jpeg;*.tga;*.tif;*.png;*.ico;*.cur;*.ani;*.lst;*.tns"},
        {"All Files (*.*)", "*.*"},
    };
    return filters;
}

int OpenDialogFilter = 15; // "All Supported Files", remembered for the rest of the run

// The header-phase fields of the CurrentImage, kept so that a failed header phase can put
// the previous picture's description back.
struct HeaderFields {
    std::uint16_t Width, Height, BitsPerPixel, DisplayColours;
    std::int32_t Compression, FileBitsPerPixel;
    std::uint16_t ColourMapSize;
    std::array<std::array<std::uint8_t, 3>, 256> Palette;
    std::string FileTypeText, CommentText, ApplicationText;
};

HeaderFields SaveHeaderFields()
{
    const CurrentImageRecord& image = CurrentImage;
    return {image.Width,          image.Height,       image.BitsPerPixel,  image.DisplayColours,
            image.Compression,    image.FileBitsPerPixel, image.ColourMapSize, image.Palette,
            image.FileTypeText,   image.CommentText,  image.ApplicationText};
}

void RestoreHeaderFields(const HeaderFields& saved)
{
    CurrentImageRecord& image = CurrentImage;
    image.Width = saved.Width;
    image.Height = saved.Height;
    image.BitsPerPixel = saved.BitsPerPixel;
    image.DisplayColours = saved.DisplayColours;
    image.Compression = saved.Compression;
    image.FileBitsPerPixel = saved.FileBitsPerPixel;
    image.ColourMapSize = saved.ColourMapSize;
    image.Palette = saved.Palette;
    image.FileTypeText = saved.FileTypeText;
    image.CommentText = saved.CommentText;
    image.ApplicationText = saved.ApplicationText;
}

const char* CompressionSuffix(std::int32_t compression)
{
    switch (compression) {
    case 0: return " RGB";
    case 1: return " RLE8";
    case 3: return " BI_BITFIELDS";
    default: return " RLE4";
    }
}

std::string MakeFullPath(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    return FormatText("%s/%s", current.c_str(), path.c_str());
}

// The depth a palette display has the loaded picture reduced to, with the method in
// `method`; 0 when the picture is brought to 24 bits instead.
int DisplayReduction(const FormatReader& reader, char& method)
{
    const std::uint16_t colours = CurrentImage.DisplayColours;
    if (colours == 256 && CurrentImage.BitsPerPixel > 8) {
        method = '2';
        // A reader that quantises for such a screen has done it already.
        return reader.QuantisesForPaletteDisplay ? 0 : 8;
    }
    if (colours == 16) {
        method = '1';
        return 4;
    }
    if (colours == 2 && CurrentImage.BitsPerPixel > 1) {
        method = '1';
        return 1;
    }
    return 0;
}

// Steps 18b to 18e: the display palette, then the picture brought to the screen's colours
// or to 24 bits. Returns the result of the reduction or promotion. After a failed pixel
// phase only the rows it stored are converted to 24 bits; the rows it never reached stay
// black, so a hostile file that fails at once costs no pass over gigabytes of nothing.
int BringToDisplayDepth(WindowHandle window, const FormatReader& reader, const std::string& path,
                        const std::string& caption, bool pixelsFailed)
{
    const MemoryRowRange rows = pixelsFailed ? StoredMemoryRows() : MemoryRowRange{};
    CreateDisplayPalette(window, caption);
    char method = DitherMethod;
    const int reduceTo = DisplayReduction(reader, method);
    DitherMethod = method;
    if (reduceTo != 0 && LoadHooks.ReduceForDisplay)
        return LoadHooks.ReduceForDisplay(window, reduceTo, path, caption);
    if (CurrentImage.BitsPerPixel == 32 && Convert32To24Bits(window, caption, rows) < 0)
        return -1;
    if (CurrentImage.BitsPerPixel <= 16 && PromoteTo24Bits(window, caption, rows) < 0) {
        ShowWarning(window, FormatText("Can't force true colour for file %s", path.c_str()), caption);
        return -1;
    }
    return 0;
}

void RunHooks(const std::vector<LoadStepHook>& hooks, WindowHandle window)
{
    for (LoadStepHook hook : hooks)
        hook(window);
}

// The file's full path becomes the last file viewed.
void RememberLoadedPath(const std::string& path)
{
    CurrentImage.FullPath = MakeFullPath(path);
    LimitText(CurrentImage.FullPath, 479);
    Settings.LastFileViewed = CurrentImage.FullPath;
}

} // namespace

int FileKindFromName(const std::string& name, std::uint32_t& kind)
{
    struct Pattern {
        const char* Text;
        std::uint32_t Kind;
    };
    static constexpr Pattern Patterns[] = {
        {".RLE", 0}, {".GIF", 2}, {".PCX", 3}, {".JPG", 4},  {".JPEG", 4}, {".TGA", 5}, {".TIF", 6},
        {".BMP", 0}, {".PNG", 10}, {".ICO", 8}, {".CUR", 7}, {".ANI", 9},  {".TNS", 11}, {".LST", 12},
        {".AIS", 12},
    };
    for (const Pattern& pattern : Patterns) {
        if (FindTextNoCase(name, pattern.Text)) {
            kind = pattern.Kind;
            return 0;
        }
    }
    return -1;
}

void FreeFileBuffer()
{
    FileBuffer.Block.reset();
    FileBuffer.ReadPos = 0;
    FileBuffer.FileEnd = 0;
}

void SetFileBuffer(std::span<const std::uint8_t> bytes)
{
    FreeFileBuffer();
    FileBuffer.Block.reset(new std::uint8_t[bytes.size() + FileBufferSpare]);
    if (!bytes.empty())
        std::memcpy(FileBuffer.Block.get(), bytes.data(), bytes.size());
    std::memset(FileBuffer.Block.get() + bytes.size(), 0, FileBufferSpare);
    FileBuffer.FileEnd = bytes.size();
}

int OpenRegularFile(const std::string& path, bool& notRegular)
{
    notRegular = false;
    // Opening without waiting: a FIFO opens at once (and is then refused), where a plain
    // open would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        notRegular = true;
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void ShowCantOpenFile(WindowHandle window, const std::string& path)
{
    ShowWarning(window, FormatText("\nCan't open file: <%s>", path.c_str()), "View");
}

int ReadWholeFile(WindowHandle window, const std::string& path, const std::string& caption)
{
    FreeFileBuffer();
    bool notRegular = false;
    const int fd = OpenRegularFile(path, notRegular);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        ShowCantOpenFile(window, path);
        return -1;
    }
    const std::uint64_t length = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t bytes = length + FileBufferSpare;
    std::unique_ptr<std::uint8_t[]> block;
    if (bytes <= SIZE_MAX / 2)
        block.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]);
    if (!block) {
        ::close(fd);
        ShowWarning(window, FormatText("Can't allocate memory for %ld bytes in file", static_cast<long>(bytes)),
                    caption);
        return -1;
    }
    PrepareFreshPages(block.get(), length);
    // A read error or a file that shrank leaves FileEnd at the bytes actually read, so the
    // readers' own length tests see the true end.
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(fd, block.get() + done, static_cast<std::size_t>(length - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::uint64_t>(got);
    }
    std::memset(block.get() + done, 0, static_cast<std::size_t>(bytes - done));
    if (::close(fd) != 0)
        ShowOptionalWarning(window, FormatText("\nCan't close file: %s", path.c_str()), caption);
    FileBuffer.Block = std::move(block);
    FileBuffer.ReadPos = 0;
    FileBuffer.FileEnd = static_cast<std::size_t>(done);
    return 0;
}

void ResetLoadProgress()
{
    LastProgressShown = 0;
    StoredRows = {UINT32_MAX, 0};
}

MemoryRowRange StoredMemoryRows()
{
    if (StoredRows.First >= StoredRows.End)
        return {0, 0};
    return StoredRows;
}

std::size_t RowBufferSize()
{
    const std::uint64_t stride = DibStride(CurrentImage.Width, CurrentImage.BitsPerPixel);
    return static_cast<std::size_t>(std::max<std::uint64_t>(stride, CurrentImage.Width)) + 4;
}

namespace {

void ShowLoadProgress(WindowHandle window, std::uint32_t rowNumber)
{
    const CurrentImageRecord& image = CurrentImage;
    if (ProgressStep(rowNumber, image.Height, LastProgressShown))
        ShowStatusText(window, FormatText("Loading file %s: %d%%", image.FileName.c_str(), LastProgressShown * 10));
}

} // namespace

std::uint8_t* ImageRowTarget(std::uint32_t rowNumber)
{
    const CurrentImageRecord& image = CurrentImage;
    if (image.BitsPerPixel != 24 || !image.DibBits || rowNumber >= image.Height)
        return nullptr;
    const std::uint64_t stride = DibStride(image.Width, 24);
    const std::uint64_t offset = (image.Height - 1 - rowNumber) * stride;
    if (offset + stride > image.DibBitsSize)
        return nullptr;
    return image.DibBits.get() + offset;
}

void NoteRowsStored(WindowHandle window, std::uint32_t firstRow, std::uint32_t count)
{
    const std::uint32_t height = CurrentImage.Height;
    for (std::uint32_t rowNumber = firstRow; rowNumber < firstRow + count && rowNumber < height; ++rowNumber) {
        ShowLoadProgress(window, rowNumber);
        const std::uint32_t memoryRow = height - 1 - rowNumber;
        StoredRows.First = std::min(StoredRows.First, memoryRow);
        StoredRows.End = std::max(StoredRows.End, memoryRow + 1);
    }
}

int StoreImageRow(WindowHandle window, std::uint8_t* row, std::uint32_t, std::uint32_t rowNumber,
                  const std::string&, const std::string&)
{
    CurrentImageRecord& image = CurrentImage;
    ShowLoadProgress(window, rowNumber);

    const std::uint32_t width = image.Width;
    const unsigned depth = image.BitsPerPixel;
    if (depth == 24)
        SwapRedBlue24(row, width);
    else if (depth > 24) {
        std::uint8_t* pixel = row;
        for (std::uint32_t x = 0; x < width; ++x, pixel += 4)
            std::swap(pixel[0], pixel[2]);
    }

    std::uint64_t bytes;
    std::uint64_t stride;
    const bool oneByteForm = depth <= 8 && image.DisplayColours != 256;
    if (!oneByteForm) {
        bytes = DibStride(width, depth);
        stride = bytes;
    } else {
        if (depth == 1 || depth == 4)
            UnpackPixels(row, row, width, depth);
        bytes = width;
        stride = DibStride(width, 8);
        image.OneBytePerPixel = true;
    }
    if (rowNumber >= image.Height || !image.DibBits)
        return 0;
    const std::uint32_t memoryRow = image.Height - 1 - rowNumber;
    const std::uint64_t offset = memoryRow * stride;
    if (offset + bytes <= image.DibBitsSize) {
        NoteRowStoring(rowNumber);
        std::memcpy(image.DibBits.get() + offset, row, static_cast<std::size_t>(bytes));
        StoredRows.First = std::min(StoredRows.First, memoryRow);
        StoredRows.End = std::max(StoredRows.End, memoryRow + 1);
    }
    return 0;
}

void InitOpenPictureDialog(WindowHandle)
{
    OpenDialogFilter = 15;
}

int OpenPictureDialog(WindowHandle window, std::string& path)
{
    FileDialogRequest request;
    request.Filters = OpenFilters();
    request.SelectedFilter = OpenDialogFilter;
    request.DefaultExtension = "*";
    request.FileName = path;
    if (!ThePlatform().OpenFileDialog(window, request))
        return -1;
    OpenDialogFilter = request.SelectedFilter;
    path = request.FileName;
    std::uint32_t kind = 0;
    if (FileKindFromName(path, kind) < 0) {
        ShowWarning(window, FormatText("Error: File type not Supported: <%s>", path.c_str()), "Quobrix");
        return -1;
    }
    CurrentImage.FileKind = kind;
    LastInputDir = std::string(DirectoryPart(path));
    if (Settings.SaveDirMode == 'C')
        Settings.SaveDir = LastInputDir;
    return 0;
}

namespace {

// The load of LoadImageFile, with the file's bytes taken from `bytes` when it is not null.
int LoadImage(WindowHandle window, std::string& path, const std::span<const std::uint8_t>* bytes)
{
    // Step 1: quotes and trailing blanks go.
    path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
    TrimTrailingBlanks(path);

    // Step 2.
    ResetUndoStore();
    RunHooks(LoadHooks.LoadStarting, window);

    const std::uint32_t kind = CurrentImage.FileKind;
    const FormatReader* reader = ReaderForKind(kind);
    const std::string caption = reader && reader->Thumbnail ? "QOB ThumbNails" : "QOB";
    if (!reader) {
        ShowWarning(window, FormatText("Error: File type not Supported: <%s>", path.c_str()), "Quobrix");
        return -1;
    }

    if (reader->WholeLoad) {
        LoadContext whole;
        return reader->ReadHeader(window, path, caption, whole);
    }

    // Step 4.
    if (!reader->ReadsFileItself) {
        if (bytes)
            SetFileBuffer(*bytes);
        else if (ReadWholeFile(window, path, caption) < 0)
            return -1;
    }

    // Step 5.
    const HeaderFields saved = SaveHeaderFields();
    CurrentImage.DisplayColours = ThePlatform().DisplayColours();
    OutputDepth = 24;
    CurrentImage.Compression = 0;
    CurrentImage.FileBitsPerPixel = 0;
    CurrentImage.FileTypeText.clear();
    CurrentImage.CommentText.clear();
    CurrentImage.ApplicationText.clear();

    // Step 7.
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);

    // Step 8: playback stops and old animation frames go before any file is read (for
    // every kind, so no tick can show an old frame over the new picture).
    RunHooks(LoadHooks.ReadingStarts, window);

    // Step 9: the header phase. A failure puts the previous picture's description back.
    LoadContext load;
    const int header = reader->ReadHeader(window, path, caption, load);
    if (header < 0 || CurrentImage.Width == 0 || CurrentImage.Height == 0) {
        // A reader that let an empty picture through fails too: nothing can be shown.
        RestoreHeaderFields(saved);
        FreeFileBuffer();
        ThePlatform().SetCursor(oldCursor);
        return header < 0 ? header : -1;
    }
    for (auto hook : LoadHooks.HeaderRead)
        hook(window, *reader);

    // Steps 10 to 12.
    CurrentImage.FileName = std::string(FileNamePart(path));
    CurrentImage.Title = FormatText("%s (%s %dx%dx%d%s)", caption.c_str(), CurrentImage.FileName.c_str(),
                                    CurrentImage.Width, CurrentImage.Height,
                                    reader->TitleBitsPerPixel != 0 ? reader->TitleBitsPerPixel
                                                                   : CurrentImage.BitsPerPixel,
                                    CompressionSuffix(CurrentImage.Compression));
    ThePlatform().SetWindowTitle(window, CurrentImage.Title);

    // Step 13: a still picture of an animated kind is held at the kind's still depth (GIF
    // indices at 8 bits), an animated one at 24 bits.
    const bool animating = reader->Animated && Settings.GIFAnimation;
    if (reader->Animated)
        CurrentImage.BitsPerPixel = animating ? (CurrentImage.DisplayColours != 256 ? 24 : 8) : reader->StillBitsPerPixel;

    // Step 14.
    if (AllocateDib(window, caption) < 0) {
        FreeFileBuffer();
        ThePlatform().SetCursor(oldCursor);
        return -1;
    }

    // Step 16 for an animation: the header phase decoded every frame, and playback takes
    // over from the pipeline's own block and the FileBuffer.
    if (animating) {
        FreeFileBuffer();
        ThePlatform().SetCursor(oldCursor);
        const int playing = LoadHooks.StartAnimation ? LoadHooks.StartAnimation(window, CurrentImage.FileName) : -1;
        if (playing >= 0)
            RememberLoadedPath(path);
        return playing;
    }

    // Steps 15 to 17. An 8-bit picture that step 18 promotes to 24 bits is promoted
    // behind a reader that stores its rows in order with its palette known.
    ResetLoadProgress();
    char unusedMethod = DitherMethod;
    if (reader->RowsDownWithPaletteFirst && DisplayReduction(*reader, unusedMethod) == 0)
        StartPromotionBehindReader();
    const int pixels = reader->ReadPixels(window, path, caption, load);
    FinishPromotionBehindReader();
    FreeFileBuffer();
    ThePlatform().SetCursor(oldCursor);

    // Step 18. After a failed pixel phase the rows stored so far (and only they) are still
    // brought to 24 bits, so the picture in memory is consistent, and the failure is returned.
    const int display = BringToDisplayDepth(window, *reader, path, caption, pixels < 0);
    DropPromotionBehindReader();
    if (pixels >= 0 && display >= 0 && reader->Finish)
        reader->Finish(window, load);
    load.Clear();
    if (pixels < 0)
        return pixels;
    if (display < 0)
        return display;

    // Step 19.
    if (LoadHooks.ShowLoaded)
        LoadHooks.ShowLoaded(window, path);

    // Step 20.
    RememberLoadedPath(path);
    return pixels;
}

} // namespace

int LoadImageFile(WindowHandle window, std::string& path)
{
    return LoadImage(window, path, nullptr);
}

int LoadImageBytes(WindowHandle window, std::string& path, std::span<const std::uint8_t> bytes)
{
    return LoadImage(window, path, &bytes);
}

FittedSize FitIntoBox(std::uint32_t boxWidth, std::uint32_t boxHeight, std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0)
        return {};
    const double scale = std::min(static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height);
    return {static_cast<int>(width * scale), static_cast<int>(height * scale)};
}

std::unique_ptr<std::uint8_t[]> ZeroedBytes(std::uint64_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX / 2)
        return nullptr;
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]());
}

int ReportLineBufferMemory(WindowHandle window, std::uint64_t bytes, const char* kindName, const std::string& path,
                           const std::string& caption)
{
    ShowWarning(window,
                FormatText("Not enough memory: %d bytes for line buffer in %s file: %s",
                           static_cast<int>(std::min<std::uint64_t>(bytes, INT32_MAX)), kindName, path.c_str()),
                caption);
    return -1;
}

std::unique_ptr<std::uint8_t[]> AllocateLineBuffer(WindowHandle window, std::uint64_t bytes, std::uint64_t reported,
                                                   const char* kindName, const std::string& path,
                                                   const std::string& caption)
{
    auto buffer = ZeroedBytes(bytes);
    if (!buffer)
        ReportLineBufferMemory(window, reported, kindName, path, caption);
    return buffer;
}
