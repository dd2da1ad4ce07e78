// Lossless JPEG transforms (commands 156-160, 166-168) and the lossless crop.
//
// The library works on the file's bytes in memory (tjTransform keeps its own error return
// inside the library). A new transformer handle serves each operation, because a handle
// used twice keeps copying the markers of the first stream, and the destination pointer
// starts as nullptr so that the library allocates a block of the right size. Warnings
// count as failures: a stream the library had to patch up (a cut-off file, say) would
// otherwise replace a file that still holds more than the patched copy.
#include "formats/jpeg_transform.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <turbojpeg.h>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/safe_file.h"
#include "core/text.h"

namespace {

const char* const TransformCaption = "Lossless Transform";
const char* const ReplaceCaption = "LosslessTX";
const char* const CropCaption = "Lossless Crop";

// The library's transform for each command, or -1.
int TransformOperation(int command)
{
    switch (command) {
    case LosslessRotate90: return TJXOP_ROT90;
    case LosslessRotate180: return TJXOP_ROT180;
    case LosslessRotate270: return TJXOP_ROT270;
    case LosslessFlipHorizontal: return TJXOP_HFLIP;
    case LosslessFlipVertical: return TJXOP_VFLIP;
    case LosslessTranspose: return TJXOP_TRANSPOSE;
    case LosslessTransverse: return TJXOP_TRANSVERSE;
    case LosslessNullTransform: return TJXOP_NONE;
    default: return -1;
    }
}

// The wait cursor for the length of one operation.
class WaitCursor {
public:
    WaitCursor() : previous_(ThePlatform().SetCursor(CursorShape::Wait)) {}
    ~WaitCursor() { ThePlatform().SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    CursorShape previous_;
};

// Puts the picture's title back when the operation ends, whichever way.
class TitleRestorer {
public:
    explicit TitleRestorer(WindowHandle window) : window_(window) {}
    ~TitleRestorer() { ThePlatform().SetWindowTitle(window_, CurrentImage.Title); }
    TitleRestorer(const TitleRestorer&) = delete;
    TitleRestorer& operator=(const TitleRestorer&) = delete;

private:
    WindowHandle window_;
};

// A JPEG file read whole, with what its directory entry said.
struct SourceFile {
    std::vector<std::uint8_t> Bytes;
    struct stat Info {};
};

enum class ReadFault { None, Open, Status, Read };

ReadFault ReadSourceFile(const std::string& path, SourceFile& source)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ReadFault::Open;
    if (::fstat(fd, &source.Info) != 0 || !S_ISREG(source.Info.st_mode)) {
        ::close(fd);
        return ReadFault::Status;
    }
    const auto length = static_cast<std::uint64_t>(source.Info.st_size);
    if (length > ULONG_MAX || length > SIZE_MAX / 2) {
        ::close(fd);
        return ReadFault::Read;
    }
    source.Bytes.resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < source.Bytes.size()) {
        const ssize_t got = ::read(fd, source.Bytes.data() + done, source.Bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // A file that changed size while it was read is not rewritten from a partial copy.
    return done == source.Bytes.size() ? ReadFault::None : ReadFault::Read;
}

// The library's output block.
struct TransformedStream {
    unsigned char* Data = nullptr;
    unsigned long Size = 0;
    TransformedStream() = default;
    TransformedStream(const TransformedStream&) = delete;
    TransformedStream& operator=(const TransformedStream&) = delete;
    ~TransformedStream() { tjFree(Data); }
};

// One transform of `source` into `out`; false with the library's message on an error or
// a warning.
bool RunTransform(const SourceFile& source, tjtransform& request, TransformedStream& out, std::string& message)
{
    tjhandle handle = tjInitTransform();
    if (!handle) {
        message = tjGetErrorStr2(nullptr);
        return false;
    }
    const int result = tjTransform(handle, source.Bytes.data(), static_cast<unsigned long>(source.Bytes.size()), 1,
                                   &out.Data, &out.Size, &request, 0);
    const bool done = result == 0 && out.Data && out.Size > 0;
    if (!done)
        message = result == 0 ? "Empty output" : tjGetErrorStr2(handle);
    tjDestroy(handle);
    return done;
}

// Writes `stream` to `target` through a temporary file beside it. 0, or the failed step.
enum class WriteFault { None, Create, Write, Replace };

WriteFault WriteStream(const std::string& target, const TransformedStream& stream)
{
    SafeFileWriter file;
    if (!file.Open(target))
        return WriteFault::Create;
    if (!file.Write(stream.Data, stream.Size))
        return WriteFault::Write;
    return file.Commit() ? WriteFault::None : WriteFault::Replace;
}

// The real file behind a path, so a transform through a symbolic link rewrites the file
// and keeps the link.
std::string ResolvedPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// A window-pixel number converted to picture pixels by the display mode.
long ToPicturePixels(long value, char viewMode, double fitScale)
{
    switch (viewMode) {
    case '4': return value >> 2;
    case 'D': return value >> 1;
    case 'H': return value * 2;
    case 'Q': return value * 4;
    case 'I':
    case 'B': {
        const double scaled = static_cast<double>(value) * fitScale;
        if (!(scaled > 0))
            return 0;
        return scaled >= 65535.0 ? 65535 : static_cast<long>(static_cast<std::uint16_t>(scaled));
    }
    default: return value;
    }
}

} // namespace

int TransformJpegFile(WindowHandle window, int command, const std::string& path)
{
    const int operation = TransformOperation(command);
    if (operation < 0) {
        ShowWarning(window, FormatText("Error in Lossless Transform of %s", path.c_str()), TransformCaption);
        return -1;
    }
    WaitCursor cursor;
    TitleRestorer title(window);
    const std::string target = ResolvedPath(path);

    ShowStatusText(window, FormatText("Processing Source File %s", path.c_str()));
    SourceFile source;
    switch (ReadSourceFile(target, source)) {
    case ReadFault::None: break;
    case ReadFault::Open:
        ShowWarning(window, FormatText("Error in reading %s", path.c_str()), TransformCaption);
        return -1;
    case ReadFault::Status:
        ShowWarning(window, FormatText("Error in Lossless Transform of %s", path.c_str()), TransformCaption);
        return -1;
    case ReadFault::Read:
        ShowOptionalWarning(window, FormatText("Error in reading %s", path.c_str()), TransformCaption);
        return -1;
    }
    // The original is replaced only when the user may change it; otherwise nothing is
    // written at all.
    if (::access(target.c_str(), W_OK) != 0) {
        ShowWarning(window, FormatText("Is file %s ReadOnly?", path.c_str()), ReplaceCaption);
        return -1;
    }

    // The temporary file beside the original is made before the transform runs, so a
    // folder that takes no new file is reported before any work is done.
    ShowStatusText(window, FormatText("Processing Destination File %s", path.c_str()));
    SafeFileWriter out;
    if (!out.Open(target)) {
        ShowWarning(window, FormatText("Error can't open %s", out.TemporaryName().c_str()), TransformCaption);
        return -1;
    }
    out.SetMode(static_cast<unsigned>(source.Info.st_mode & 07777));

    ShowStatusText(window, FormatText("Executing Transform in File %s. May be slow in large file", path.c_str()));
    tjtransform request{};
    request.op = operation;
    TransformedStream stream;
    std::string message;
    if (!RunTransform(source, request, stream, message)) {
        ShowWarning(window, FormatText("Error: %s in JPEG file: %s", message.c_str(), path.c_str()),
                    TransformCaption);
        return -1;
    }
    if (!out.Write(stream.Data, stream.Size)) {
        ShowWarning(window, FormatText("Can't write JPEG file: %s", path.c_str()), TransformCaption);
        return -1;
    }
    const std::string temporary = out.TemporaryName();
    if (!out.Commit()) {
        ShowWarning(window, FormatText("Error in renaming %s", temporary.c_str()), ReplaceCaption);
        return -1;
    }
    // The file keeps its last-write time; it is set through the path, without opening it.
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.Info.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
    return 0;
}

int LosslessTransform(WindowHandle window, int command, const std::string& path, const std::string&)
{
    WaitCursor cursor;
    if (TransformJpegFile(window, command, path) < 0)
        return -1;
    std::string editable = path;
    std::uint32_t kind = 0;
    if (FileKindFromName(editable, kind) == 0)
        CurrentImage.FileKind = kind;
    LoadImageFile(window, editable);
    return 0;
}

int LosslessCrop(WindowHandle window, const std::string& inputPath, const std::string& outputPath,
                 const std::string& caption, const CropSelection& selection, int verticalScroll,
                 int horizontalScroll, char viewMode, double fitScale)
{
    WaitCursor cursor;
    const long x = ToPicturePixels(static_cast<long>(horizontalScroll) + selection.Left, viewMode, fitScale);
    const long y = ToPicturePixels(static_cast<long>(verticalScroll) + selection.Top, viewMode, fitScale);
    long width = ToPicturePixels(static_cast<long>(selection.Right) - selection.Left, viewMode, fitScale);
    long height = ToPicturePixels(static_cast<long>(selection.Bottom) - selection.Top, viewMode, fitScale);

    SourceFile source;
    if (ReadSourceFile(inputPath, source) != ReadFault::None) {
        ShowOptionalWarning(window, FormatText("Error in reading %s", inputPath.c_str()), CropCaption);
        return -1;
    }
    auto fail = [&]() {
        ShowWarning(window, FormatText("Lossless Crop failed in filename %s", inputPath.c_str()), caption);
        return -1;
    };

    // The region is kept inside the picture; its top left corner moves back to the block
    // grid and the region grows by as much, as the library's crop defines it.
    int pictureWidth = 0, pictureHeight = 0, subsampling = -1, colourSpace = 0;
    tjhandle header = tjInitDecompress();
    if (!header)
        return fail();
    const int read = tjDecompressHeader3(header, source.Bytes.data(), static_cast<unsigned long>(source.Bytes.size()),
                                         &pictureWidth, &pictureHeight, &subsampling, &colourSpace);
    tjDestroy(header);
    if (read != 0 || subsampling < 0 || subsampling >= TJ_NUMSAMP || x < 0 || y < 0 || x >= pictureWidth ||
        y >= pictureHeight || width <= 0 || height <= 0)
        return fail();
    width = std::min<long>(width, pictureWidth - x);
    height = std::min<long>(height, pictureHeight - y);
    const long blockWidth = tjMCUWidth[subsampling];
    const long blockHeight = tjMCUHeight[subsampling];
    tjtransform request{};
    request.r.x = static_cast<int>(x - x % blockWidth);
    request.r.y = static_cast<int>(y - y % blockHeight);
    request.r.w = static_cast<int>(width + x % blockWidth);
    request.r.h = static_cast<int>(height + y % blockHeight);
    request.op = TJXOP_NONE;
    request.options = TJXOPT_CROP;

    TransformedStream stream;
    std::string message;
    if (!RunTransform(source, request, stream, message) || WriteStream(outputPath, stream) != WriteFault::None)
        return fail();
    const struct timespec times[2] = {source.Info.st_atim, source.Info.st_mtim};
    ::utimensat(AT_FDCWD, outputPath.c_str(), times, 0);
    return 0;
}
