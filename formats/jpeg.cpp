// JPEG reading and writing through the library's decoder and encoder (the release-6b API).
//
// Reading: the decoder takes its bytes in place from the FileBuffer, all that is left in
// one piece, and gets an end-of-image marker once the file runs out, so a cut-off file
// ends the way the library handles a premature end. Greyscale streams give 8-bit
// pictures with a grey-ramp palette, YCbCr and RGB streams 24 bits (decoded in the pixel
// memory's blue, green, red order straight into its rows), CMYK and YCCK streams 32 bits
// (each pixel turned into C x K / 255, M x K / 255, Y x K / 255, rounded down). A load
// for a thumbnail (SampledLoad) decodes only the rows the thumbnail samples: the library
// skips the others, and each row it does give is the same as in a full decode. On a
// 256-colour display
// YCbCr and RGB streams are quantised by the library in two passes to 256 colours; its
// quantiser has no CMYK form, so CMYK streams are read at 32 bits there too.
//
// Writing: the encoder writes into memory; the file is then written through a
// SafeFileWriter (start-of-image marker, the kept Exif block when asked for, the rest of
// the stream), so a failed save leaves any file of that name as it was.
//
// The library reports fatal errors through its error exit, which copies the message and
// jumps back to the bridge function that made the call. Each bridge holds only trivially
// destructible locals and the library objects live in plain structs outside it, so the
// jump never passes a C++ object with a destructor. Library warnings are only counted.
#include "formats/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

#include "core/settings_record.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/safe_file.h"
#include "core/text.h"

bool ExifThumbnailMode = false;
bool JpegExifFlag = false;
int JpegProcessCode = 0;
std::size_t JpegDataStart = 0;
std::vector<std::uint8_t> KeptExifBlock;
bool KeptExifUnavailable = false;
ExifParserHook ProcessExifHook = nullptr;
TnsDatabaseHooks TnsHooks;

void ForgetKeptExif()
{
    JpegExifFlag = false;
    KeptExifBlock.clear();
    KeptExifBlock.shrink_to_fit();
}

namespace {

// --- Library plumbing -----------------------------------------------------------------

struct JpegErrorManager {
    jpeg_error_mgr Pub;
    std::jmp_buf Return;
    char Message[JMSG_LENGTH_MAX];
    int Warnings;
};

void JpegErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, error->Message);
    std::longjmp(error->Return, 1);
}

// Warnings (level < 0) are counted; trace messages are dropped. Nothing is printed.
void JpegEmitMessage(j_common_ptr info, int level)
{
    if (level < 0)
        ++reinterpret_cast<JpegErrorManager*>(info->err)->Warnings;
}

void JpegOutputMessage(j_common_ptr) {}

void InstallErrorManager(JpegErrorManager* error)
{
    jpeg_std_error(&error->Pub);
    error->Pub.error_exit = JpegErrorExit;
    error->Pub.emit_message = JpegEmitMessage;
    error->Pub.output_message = JpegOutputMessage;
    error->Message[0] = '\0';
    error->Warnings = 0;
}

// Largest memory the decoder may take for its own buffers (whole-picture coefficient
// buffers of progressive streams and the two-pass quantiser's histogram and rows). A
// hostile header cannot make it reserve more; a genuine picture of 65500 x 65500 pixels
// is still far below it.
constexpr long DecoderMemoryLimit = 2L * 1024 * 1024 * 1024;

// --- JpegMemorySource: the FileBuffer as the decoder's input ----------------------------

const JOCTET EndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillSource(j_decompress_ptr info)
{
    jpeg_source_mgr* source = info->src;
    FileBufferRecord& buffer = FileBuffer;
    if (buffer.Block && buffer.ReadPos < buffer.FileEnd) {
        // The rest of the file in one piece: the library's entropy decoder takes its fast
        // path only while a few kilobytes lie ahead in the buffer, so short pieces would
        // send it down the slow path near every piece's end. The pixels are the same.
        const std::size_t count = buffer.FileEnd - buffer.ReadPos;
        source->next_input_byte = buffer.Data() + buffer.ReadPos;
        source->bytes_in_buffer = count;
        buffer.ReadPos += count;
    } else {
        source->next_input_byte = EndOfImage;
        source->bytes_in_buffer = sizeof EndOfImage;
    }
    return TRUE;
}

void SkipSource(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    std::size_t left = static_cast<std::size_t>(count);
    if (left <= source->bytes_in_buffer) {
        source->next_input_byte += left;
        source->bytes_in_buffer -= left;
        return;
    }
    left -= source->bytes_in_buffer;
    source->bytes_in_buffer = 0;
    FileBufferRecord& buffer = FileBuffer;
    buffer.ReadPos += std::min(left, buffer.FileEnd - std::min(buffer.ReadPos, buffer.FileEnd));
    // The next read refills from the new position (or meets the end-of-image marker).
}

void TermSource(j_decompress_ptr) {}

void JpegMemorySource(j_decompress_ptr info, jpeg_source_mgr* source)
{
    source->init_source = InitSource;
    source->fill_input_buffer = FillSource;
    source->skip_input_data = SkipSource;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = TermSource;
    source->next_input_byte = nullptr;
    source->bytes_in_buffer = 0;
    info->src = source;
}

// The marker reader's handler for APP1: notes the Exif flag and skips the segment.
boolean NoteApp1Marker(j_decompress_ptr info)
{
    jpeg_source_mgr* source = info->src;
    unsigned length = 0;
    for (int k = 0; k < 2; ++k) {
        if (source->bytes_in_buffer == 0)
            (*source->fill_input_buffer)(info);
        length = (length << 8) | *source->next_input_byte++;
        --source->bytes_in_buffer;
    }
    if (!ExifThumbnailMode)
        JpegExifFlag = true;
    if (length > 2)
        (*source->skip_input_data)(info, static_cast<long>(length - 2));
    return TRUE;
}

// --- The decoder ---------------------------------------------------------------------

struct JpegReadState {
    jpeg_decompress_struct Info;
    JpegErrorManager Error;
    jpeg_source_mgr Source;
    bool Alive;
};

void DestroyDecoder(JpegReadState* state)
{
    if (state->Alive)
        jpeg_destroy_decompress(&state->Info);
    state->Alive = false;
}

// One decoder, kept in the load's context from the header phase to the end of the pixel
// phase; a load that stops between its phases destroys it with the context.
struct JpegDecoder : ReaderState {
    JpegReadState State{};
    // For a load for a thumbnail, which output rows (top row first) it samples; empty
    // when every row is decoded.
    std::vector<bool> SampledRows;
    ~JpegDecoder() override { DestroyDecoder(&State); }
};

int BridgeReadHeader(JpegReadState* state)
{
    state->Info.err = &state->Error.Pub;
    InstallErrorManager(&state->Error);
    if (setjmp(state->Error.Return)) {
        DestroyDecoder(state);
        return -1;
    }
    state->Alive = true;
    jpeg_create_decompress(&state->Info);
    state->Info.mem->max_memory_to_use = DecoderMemoryLimit;
    JpegMemorySource(&state->Info, &state->Source);
    jpeg_set_marker_processor(&state->Info, JPEG_APP0 + 1, NoteApp1Marker);
    jpeg_read_header(&state->Info, TRUE);
    return 0;
}

int BridgeStartDecompress(JpegReadState* state, bool quantise)
{
    if (setjmp(state->Error.Return)) {
        DestroyDecoder(state);
        return -1;
    }
    if (quantise) {
        state->Info.quantize_colors = TRUE;
        state->Info.two_pass_quantize = TRUE;
        state->Info.desired_number_of_colors = 256;
    }
    jpeg_start_decompress(&state->Info);
    return 0;
}

int BridgeReadScanline(JpegReadState* state, JSAMPROW row)
{
    JSAMPROW rows[1] = {row};
    if (setjmp(state->Error.Return)) {
        DestroyDecoder(state);
        return -1;
    }
    jpeg_read_scanlines(&state->Info, rows, 1);
    return 0;
}

// Decodes the next row into `row`; `failedRow` is set to it first, so that after a failure
// the caller knows which row the library may have written in part.
int BridgeReadScanlineInto(JpegReadState* state, JSAMPROW row, JSAMPROW* failedRow)
{
    JSAMPROW rows[1] = {row};
    *failedRow = row;
    if (setjmp(state->Error.Return)) {
        DestroyDecoder(state);
        return -1;
    }
    jpeg_read_scanlines(&state->Info, rows, 1);
    *failedRow = nullptr;
    return 0;
}

// Skips `count` rows: the library still reads their data, but does only as much of the
// rest of the work as the rows after them need.
int BridgeSkipScanlines(JpegReadState* state, JDIMENSION count)
{
    if (setjmp(state->Error.Return)) {
        DestroyDecoder(state);
        return -1;
    }
    jpeg_skip_scanlines(&state->Info, count);
    return 0;
}

int BridgeFinishDecompress(JpegReadState* state)
{
    if (setjmp(state->Error.Return)) {
        DestroyDecoder(state);
        return -1;
    }
    jpeg_finish_decompress(&state->Info);
    DestroyDecoder(state);
    return 0;
}

// The start-of-frame code (0xC0..0xCF except 0xC4, 0xC8 and 0xCC) of the stream that
// starts at `begin`, found as the decoder's marker reader finds it: markers in order, any
// bytes before a marker skipped, segments stepped over by their lengths, up to the first
// frame or scan. 0 when none comes before the end.
int StartOfFrameCode(std::size_t begin, std::size_t end)
{
    const std::uint8_t* data = FileBuffer.Data();
    std::size_t at = begin + 2; // past the start-of-image marker
    while (at < end) {
        while (at < end && data[at] != 0xFF)
            ++at;
        while (at < end && data[at] == 0xFF)
            ++at;
        if (at >= end)
            return 0;
        const unsigned marker = data[at++];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return static_cast<int>(marker);
        if (marker == 0xDA || marker == 0xD9)
            return 0;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // markers without a segment
        if (end - at < 2)
            return 0;
        at += (std::size_t{data[at]} << 8) | data[at + 1];
    }
    return 0;
}

const char* ColourSpaceText(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE: return "Greyscale Colour";
    case JCS_RGB: return "RGB Colour";
    case JCS_YCbCr: return "Y/Cb/Cr Colour";
    case JCS_CMYK: return "C/M/Y/K Colour";
    case JCS_YCCK: return "Y/Cb/Cr/K Colour";
    default: return "";
    }
}

void ShowJpegError(WindowHandle window, const char* message, const std::string& path, const std::string& caption)
{
    ShowWarning(window, FormatText("Error: %s in JPEG file: %s", message, path.c_str()), caption);
}

const std::string& ErrorCaption(const std::string& caption)
{
    static const std::string exifCaption = "Show Exif Data";
    return ExifThumbnailMode ? exifCaption : caption;
}

// --- The encoder ---------------------------------------------------------------------

// A destination that collects the stream in one growing block. The block belongs to the
// caller, which frees it whatever happened.
struct GrowingDestination {
    jpeg_destination_mgr Pub;
    JOCTET* Block;
    std::size_t Capacity;
    std::size_t Used;
};

void InitDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<GrowingDestination*>(info->dest);
    destination->Pub.next_output_byte = destination->Block;
    destination->Pub.free_in_buffer = destination->Capacity;
}

boolean EmptyDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<GrowingDestination*>(info->dest);
    // The library asks only when the whole block is full.
    const std::size_t grown = destination->Capacity * 2;
    auto* block = static_cast<JOCTET*>(std::realloc(destination->Block, grown));
    if (!block)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    destination->Block = block;
    destination->Pub.next_output_byte = block + destination->Capacity;
    destination->Pub.free_in_buffer = grown - destination->Capacity;
    destination->Capacity = grown;
    return TRUE;
}

void TermDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<GrowingDestination*>(info->dest);
    destination->Used = destination->Capacity - destination->Pub.free_in_buffer;
}

struct JpegWriteState {
    jpeg_compress_struct Info;
    JpegErrorManager Error;
    GrowingDestination Destination;
    bool Alive;
};

void DestroyEncoder(JpegWriteState* state)
{
    if (state->Alive)
        jpeg_destroy_compress(&state->Info);
    state->Alive = false;
}

// The encoder's input: greyscale samples, red-green-blue rows built per row, or the pixel
// memory's own blue-green-red rows handed over as they are.
enum class EncoderInput { Grey, Rgb, Bgr };

int BridgeStartCompress(JpegWriteState* state, std::uint32_t width, std::uint32_t height, EncoderInput input,
                        int quality)
{
    state->Info.err = &state->Error.Pub;
    InstallErrorManager(&state->Error);
    if (setjmp(state->Error.Return)) {
        DestroyEncoder(state);
        return -1;
    }
    state->Alive = true;
    jpeg_create_compress(&state->Info);
    state->Destination.Pub.init_destination = InitDestination;
    state->Destination.Pub.empty_output_buffer = EmptyDestination;
    state->Destination.Pub.term_destination = TermDestination;
    state->Info.dest = &state->Destination.Pub;
    state->Info.image_width = width;
    state->Info.image_height = height;
    state->Info.input_components = input == EncoderInput::Grey ? 1 : 3;
    state->Info.in_color_space =
        input == EncoderInput::Grey ? JCS_GRAYSCALE : input == EncoderInput::Bgr ? JCS_EXT_BGR : JCS_RGB;
    jpeg_set_defaults(&state->Info);
    jpeg_set_quality(&state->Info, quality, TRUE);
    jpeg_start_compress(&state->Info, TRUE);
    return 0;
}

int BridgeWriteScanline(JpegWriteState* state, JSAMPROW row)
{
    JSAMPROW rows[1] = {row};
    if (setjmp(state->Error.Return)) {
        DestroyEncoder(state);
        return -1;
    }
    jpeg_write_scanlines(&state->Info, rows, 1);
    return 0;
}

int BridgeFinishCompress(JpegWriteState* state)
{
    if (setjmp(state->Error.Return)) {
        DestroyEncoder(state);
        return -1;
    }
    jpeg_finish_compress(&state->Info);
    DestroyEncoder(state);
    return 0;
}

// Owns a write state: the encoder is destroyed if still alive and the block freed.
struct WriteStateDeleter {
    void operator()(JpegWriteState* state) const
    {
        DestroyEncoder(state);
        std::free(state->Destination.Block);
        delete state;
    }
};

int LastSaveProgress = 0;

// True when the picture is written as a one-component greyscale stream: an 8-bit picture
// read from a JPEG file whose palette is the grey ramp. Any other 8-bit picture (a
// capture on a palette display, say) is written in its palette's colours.
bool WritesGreyscale()
{
    const CurrentImageRecord& image = CurrentImage;
    if (image.FileKind != 4 || (image.BitsPerPixel != 8 && !image.OneBytePerPixel))
        return false;
    for (unsigned k = 0; k < 256; ++k) {
        const auto& entry = image.Palette[k];
        if (entry[0] != k || entry[1] != k || entry[2] != k)
            return false;
    }
    return true;
}

} // namespace

// --- Reading ---------------------------------------------------------------------------

namespace {

// The output rows (top row first) that a thumbnail of a width x height picture samples
// for the load's box (SampledLoad), by the sheet's own arithmetic; empty when it samples
// every row or the load is a normal one.
std::vector<bool> SampledOutputRows(std::uint32_t width, std::uint32_t height)
{
    const SampledLoadRecord& request = SampledLoad;
    if (request.BoxWidth == 0 || request.BoxHeight == 0)
        return {};
    const FittedSize fitted = FitIntoBox(request.BoxWidth, request.BoxHeight, width, height);
    if (fitted.Width <= 0 || fitted.Height <= 0 || static_cast<std::uint32_t>(fitted.Height) >= height)
        return {};
    std::vector<bool> rows(height, false);
    for (int y = 0; y < fitted.Height; ++y)
        rows[height - 1 - ThumbnailSource(height, fitted.Height, y)] = true;
    return rows;
}

// Skips the rows from the decoder's next one up to the next row the thumbnail samples.
// -1 when the library failed.
int SkipUnsampledRows(JpegDecoder& decoder)
{
    const std::vector<bool>& sampled = decoder.SampledRows;
    jpeg_decompress_struct& info = decoder.State.Info;
    if (sampled.empty() || info.output_scanline >= info.output_height || sampled[info.output_scanline])
        return 0;
    std::uint32_t end = info.output_scanline;
    while (end < info.output_height && !sampled[end])
        ++end;
    SampledLoad.RowsSkipped = true;
    return BridgeSkipScanlines(&decoder.State, end - info.output_scanline);
}

} // namespace

// Shows "Error: %s in JPEG file: %s" with the library's message of the decoder's last
// failure.
void ReportJpegError(WindowHandle window, JpegReadState& decoder, const std::string& path, const std::string& caption)
{
    DestroyDecoder(&decoder);
    ShowJpegError(window, decoder.Error.Message, path, caption);
}

int ReadJpegHeader(WindowHandle window, const std::string& path, const std::string& caption, bool tnsFlag,
                   LoadContext& load)
{
    // A decoder of this load's own, replacing any earlier one.
    JpegDecoder& decoder = load.Make<JpegDecoder>();
    JpegReadState& state = decoder.State;
    if (!ExifThumbnailMode) {
        // The block kept from an earlier photo goes too: a file whose APP1 holds no Exif
        // (XMP, say) must not be saved with that photo's camera data.
        ForgetKeptExif();
        JpegDataStart = FileBuffer.ReadPos;
    }
    JpegProcessCode = 0;

    if (tnsFlag) {
        if (!TnsHooks.ReadHeader || TnsHooks.ReadHeader(window, path) < 0) {
            ShowWarning(window, FormatText("Can't read database info from file: %s\n", path.c_str()), caption);
            ThePlatform().Beep(MB_OK);
            return -1;
        }
    }

    const std::size_t streamStart = FileBuffer.ReadPos;
    if (BridgeReadHeader(&state) < 0) {
        ReportJpegError(window, state, path, ErrorCaption(caption));
        return -1;
    }
    jpeg_decompress_struct& info = state.Info;
    JpegProcessCode = StartOfFrameCode(streamStart, FileBuffer.FileEnd);

    // The decoder's own choice of output colour space stays. Only RGB output can go
    // through the quantiser: it has no CMYK form.
    const J_COLOR_SPACE space = info.out_color_space;
    if (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_CMYK) {
        DestroyDecoder(&state);
        ShowJpegError(window, "Unsupported color conversion request", path, ErrorCaption(caption));
        return -1;
    }
    const bool quantise = CurrentImage.DisplayColours == 256 && space == JCS_RGB;
    if (quantise)
        ShowStatusText(window, "Setting up 256 colour palette - please wait!");
    else if (space == JCS_RGB)
        info.out_color_space = JCS_EXT_BGR; // the pixel memory's own order: rows go there unchanged
    if (BridgeStartDecompress(&state, quantise) < 0) {
        ReportJpegError(window, state, path, ErrorCaption(caption));
        return -1;
    }
    if (info.output_width < 1 || info.output_width > MaxPictureSide || info.output_height < 1 ||
        info.output_height > MaxPictureSide) {
        DestroyDecoder(&state);
        ShowJpegError(window, "Bogus picture size", path, ErrorCaption(caption));
        return -1;
    }
    // A load for a thumbnail skips the rows it does not sample (the library's two-pass
    // quantiser cannot skip rows; a database or an Exif thumbnail is shown whole).
    if (!ExifThumbnailMode && !tnsFlag && !quantise)
        decoder.SampledRows = SampledOutputRows(info.output_width, info.output_height);

    CurrentImageRecord& image = CurrentImage;
    image.Palette = {};
    std::uint16_t depth = 24;
    if (space == JCS_GRAYSCALE || quantise)
        depth = 8;
    else if (space == JCS_CMYK)
        depth = 32;
    image.BitsPerPixel = depth;
    if (quantise)
        image.ColourMapSize = 256;
    image.Width = static_cast<std::uint16_t>(info.output_width);
    image.Height = static_cast<std::uint16_t>(info.output_height);
    if (tnsFlag && TnsHooks.ApplyPicture)
        TnsHooks.ApplyPicture();
    image.FileTypeText = FormatText("JPEG\n%s", ColourSpaceText(space));
    image.FileBitsPerPixel = depth;
    if (JpegExifFlag && !ExifThumbnailMode && ProcessExifHook)
        ProcessExifHook(window, static_cast<int>(space));
    return 0;
}

namespace {

// The rows of a colour picture, decoded in blue, green, red order straight into the
// pixel memory, bottom-up, one row a call as the library's own tools do. The pixels are
// those the row-by-row store gives: the library's converter only writes them in the other
// order. A row the library failed in is cleared again, so a failed load keeps black where
// no whole row came, as before.
int ReadJpegRowsInPlace(WindowHandle window, JpegDecoder& decoder, const std::string& path,
                        const std::string& caption)
{
    JpegReadState& state = decoder.State;
    jpeg_decompress_struct& info = state.Info;
    const std::size_t rowBytes = static_cast<std::size_t>(info.output_width) * 3;
    std::unique_ptr<std::uint8_t[]> spare; // for a row the pixel memory has no room for
    while (info.output_scanline < info.output_height) {
        if (SkipUnsampledRows(decoder) < 0) {
            ReportJpegError(window, state, path, ErrorCaption(caption));
            return -1;
        }
        if (info.output_scanline >= info.output_height)
            break;
        const std::uint32_t rowNumber = info.output_scanline;
        std::uint8_t* target = ImageRowTarget(rowNumber);
        const bool kept = target != nullptr;
        if (!kept) {
            if (!spare)
                spare.reset(new (std::nothrow) std::uint8_t[rowBytes + 64]);
            if (!spare) {
                DestroyDecoder(&state);
                ShowWarning(window, FormatText("Can't allocate memory for %ld pixels", static_cast<long>(rowBytes)),
                            caption);
                return -1;
            }
            target = spare.get();
        }
        JSAMPROW failedRow = nullptr;
        if (BridgeReadScanlineInto(&state, target, &failedRow) < 0) {
            if (kept && failedRow)
                std::memset(failedRow, 0, rowBytes);
            ReportJpegError(window, state, path, ErrorCaption(caption));
            return -1;
        }
        if (kept)
            NoteRowsStored(window, rowNumber, 1);
    }
    if (BridgeFinishDecompress(&state) < 0) {
        ReportJpegError(window, state, path, ErrorCaption(caption));
        return -1;
    }
    return 0;
}

} // namespace

int ReadJpegRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    JpegDecoder* decoder = load.Find<JpegDecoder>();
    if (!decoder || !decoder->State.Alive)
        return -1;
    JpegReadState& state = decoder->State;
    jpeg_decompress_struct& info = state.Info;
    CurrentImageRecord& image = CurrentImage;

    // The palette is known before the first row, so rows stored before a failure are
    // promoted with the right colours.
    if (info.out_color_space == JCS_GRAYSCALE) {
        for (unsigned k = 0; k < 256; ++k)
            image.Palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k),
                                static_cast<std::uint8_t>(k)};
    } else if (info.quantize_colors && info.colormap) {
        const int colours = std::min(info.actual_number_of_colors, 256);
        for (int k = 0; k < colours; ++k)
            image.Palette[k] = {info.colormap[0][k], info.colormap[1][k], info.colormap[2][k]};
    }

    if (info.out_color_space == JCS_EXT_BGR)
        return ReadJpegRowsInPlace(window, *decoder, path, caption);

    const std::uint32_t width = info.output_width;
    const bool cmyk = info.out_color_space == JCS_CMYK && !info.quantize_colors;
    const std::size_t bytes =
        std::max(RowBufferSize(), static_cast<std::size_t>(width) * info.output_components);
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[bytes]());
    if (!row) {
        DestroyDecoder(&state);
        ShowWarning(window, FormatText("Can't allocate memory for %ld pixels", static_cast<long>(bytes)), caption);
        return -1;
    }
    while (info.output_scanline < info.output_height) {
        if (SkipUnsampledRows(*decoder) < 0) {
            ReportJpegError(window, state, path, ErrorCaption(caption));
            return -1;
        }
        if (info.output_scanline >= info.output_height)
            break;
        if (BridgeReadScanline(&state, row.get()) < 0) {
            ReportJpegError(window, state, path, ErrorCaption(caption));
            return -1;
        }
        if (cmyk) {
            std::uint8_t* pixel = row.get();
            for (std::uint32_t x = 0; x < width; ++x, pixel += 4) {
                const unsigned k = pixel[3];
                pixel[0] = static_cast<std::uint8_t>(pixel[0] * k / 255);
                pixel[1] = static_cast<std::uint8_t>(pixel[1] * k / 255);
                pixel[2] = static_cast<std::uint8_t>(pixel[2] * k / 255);
                pixel[3] = 0;
            }
        }
        StoreImageRow(window, row.get(), width, info.output_scanline - 1, path, caption);
    }
    if (BridgeFinishDecompress(&state) < 0) {
        ReportJpegError(window, state, path, ErrorCaption(caption));
        return -1;
    }
    return 0;
}

int ReadJpegPictureHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    ExifThumbnailMode = false;
    return ReadJpegHeader(window, path, caption, false, load);
}

int ReadJpegDatabaseHeader(WindowHandle window, const std::string& path, const std::string& caption,
                           LoadContext& load)
{
    ExifThumbnailMode = false;
    return ReadJpegHeader(window, path, caption, true, load);
}

// --- Writing ---------------------------------------------------------------------------

namespace {

void ShowSaveProgress(WindowHandle window, std::uint32_t rowNumber, const std::string& path)
{
    if (ProgressStep(rowNumber, CurrentImage.Height, LastSaveProgress))
        ShowStatusText(window, FormatText("Saving file %s: %d%%", std::string(FileNamePart(path)).c_str(),
                                          LastSaveProgress * 10));
}

} // namespace

int BuildJpegRow(WindowHandle window, std::uint8_t* row, std::uint32_t rowNumber, const std::string& path)
{
    const CurrentImageRecord& image = CurrentImage;
    const std::uint32_t width = image.Width;
    ShowSaveProgress(window, rowNumber, path);
    const std::uint8_t* in = DibRow(image.Height - rowNumber - 1);
    const unsigned depth = image.OneBytePerPixel ? 8 : image.BitsPerPixel;
    if (depth == 24) {
        for (std::uint32_t x = 0; x < width; ++x, in += 3, row += 3) {
            row[0] = in[2];
            row[1] = in[1];
            row[2] = in[0];
        }
    } else if (depth == 32) {
        for (std::uint32_t x = 0; x < width; ++x, in += 4, row += 3) {
            row[0] = in[2];
            row[1] = in[1];
            row[2] = in[0];
        }
    } else if (WritesGreyscale()) {
        std::memcpy(row, in, width);
    } else {
        const auto& palette = image.Palette;
        if (depth < 8) {
            // Unpacked into the last third of the row, which the mapping below reaches
            // only after it has read each index.
            std::uint8_t* unpacked = row + 2 * std::uint64_t{width};
            UnpackPixels(in, unpacked, width, depth);
            in = unpacked;
        }
        for (std::uint32_t x = 0; x < width; ++x, row += 3) {
            const unsigned index = in[x];
            row[0] = palette[index][0];
            row[1] = palette[index][1];
            row[2] = palette[index][2];
        }
    }
    return 0;
}

int WriteJpeg(WindowHandle window, const std::string& path, const std::string& caption, bool tnsFlag)
{
    const CurrentImageRecord& image = CurrentImage;
    const std::uint32_t width = image.Width;
    const std::uint32_t height = image.Height;
    const unsigned depth = image.OneBytePerPixel ? 8 : image.BitsPerPixel;
    if (!image.DibBits || width == 0 || height == 0 ||
        (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32)) {
        ShowWarning(window, FormatText("Can't write JPEG file: %s", path.c_str()), caption);
        return -1;
    }
    if (tnsFlag && !TnsHooks.HeaderText) {
        ShowWarning(window, FormatText("Can't write ThumbNails file: %s", path.c_str()), caption);
        return -1;
    }

    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    auto row = AllocateLineBuffer(window, rowBytes + 2048, rowBytes, "JPEG", path, caption);
    if (!row)
        return -1;

    // The stream is built in memory first, so nothing is written unless it is complete.
    const bool greyscale = WritesGreyscale();
    std::unique_ptr<JpegWriteState, WriteStateDeleter> state(new (std::nothrow) JpegWriteState{});
    const std::uint64_t estimate = std::uint64_t{width} * height * (greyscale ? 1 : 3) / 4 + 65536;
    const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(estimate, 64u << 20));
    if (state) {
        state->Destination.Capacity = capacity;
        state->Destination.Block = static_cast<JOCTET*>(std::malloc(capacity));
    }
    if (!state || !state->Destination.Block) {
        ShowWarning(window, FormatText("Can't allocate memory for %ld bytes in file", static_cast<long>(capacity)),
                    caption);
        return -1;
    }

    auto fail = [&]() {
        ThePlatform().SetWindowTitle(window, image.Title);
        ShowJpegError(window, state->Error.Message, path, caption);
        return -1;
    };
    LastSaveProgress = 0;
    // A 24-bit picture's rows go to the encoder straight from the pixel memory, which it
    // only reads; the stream is the same as from rows turned to red-green-blue.
    const EncoderInput input = greyscale ? EncoderInput::Grey : depth == 24 ? EncoderInput::Bgr : EncoderInput::Rgb;
    if (BridgeStartCompress(state.get(), width, height, input, Settings.DefaultJPEGQuality) < 0)
        return fail();
    while (state->Info.next_scanline < height) {
        const std::uint32_t rowNumber = state->Info.next_scanline;
        std::uint8_t* source = row.get();
        if (input == EncoderInput::Bgr) {
            ShowSaveProgress(window, rowNumber, path);
            source = DibRow(height - rowNumber - 1);
        } else {
            BuildJpegRow(window, row.get(), rowNumber, path);
        }
        if (BridgeWriteScanline(state.get(), source) < 0)
            return fail();
    }
    ThePlatform().SetWindowTitle(window, image.Title);
    if (BridgeFinishCompress(state.get()) < 0)
        return fail();

    // File layout: [database header] SOI [kept Exif block] the rest of the stream.
    const JOCTET* stream = state->Destination.Block;
    const std::size_t streamSize = state->Destination.Used;
    const bool withExif = !tnsFlag && Settings.SaveExifHeaderToFile && JpegExifFlag && KeptExifBlock.size() >= 4;
    SafeFileWriter file;
    if (!file.Open(path)) {
        ShowWarning(window, FormatText("JPEG can't open output file: %s", path.c_str()), caption);
        return -1;
    }
    bool written = true;
    if (tnsFlag) {
        const std::string header = TnsHooks.HeaderText();
        written = file.Write(header.data(), header.size());
    }
    written = written && file.Write(stream, 2);
    if (withExif)
        written = written && file.Write(KeptExifBlock.data(), KeptExifBlock.size());
    written = written && file.Write(stream + 2, streamSize - 2);
    if (!written || !file.Commit()) {
        file.Abandon();
        ShowWarning(window, FormatText("Can't write JPEG file: %s", path.c_str()), caption);
        return -1;
    }
    return 0;
}

int WriteJpegPicture(WindowHandle window, const std::string& path, const std::string& caption)
{
    return WriteJpeg(window, path, caption, false);
}

int WriteJpegDatabase(WindowHandle window, const std::string& path, const std::string& caption)
{
    return WriteJpeg(window, path, caption, true);
}

// --- The quality dialog ------------------------------------------------------------------

int JpegQualityDialog(WindowHandle window)
{
    return ThePlatform().DialogBox(window, "JPEGQualityDlg", [](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            controls.SetText(JpegQualityEdit, FormatText("%d", Settings.DefaultJPEGQuality));
            controls.SetChecked(JpegSaveExifCheck, Settings.SaveExifHeaderToFile && !KeptExifUnavailable);
            if (KeptExifUnavailable)
                controls.Enable(JpegSaveExifCheck, false);
            controls.SetFocus(JpegQualityEdit);
            return;
        }
        if (id == IDOK) {
            const int quality = std::atoi(controls.Text(JpegQualityEdit).c_str());
            Settings.DefaultJPEGQuality = (quality <= 0 || quality > 100) ? 75 : quality;
            if (!KeptExifUnavailable)
                Settings.SaveExifHeaderToFile = controls.Checked(JpegSaveExifCheck);
            controls.End(IDOK);
        } else if (id == IDCANCEL) {
            controls.End(IDCANCEL);
        }
    });
}

int ConfirmJpegSave(WindowHandle window, const std::string& caption)
{
    const unsigned depth = CurrentImage.OneBytePerPixel ? 8 : CurrentImage.BitsPerPixel;
    if (depth < 8) {
        ShowOptionalWarning(window, "JPEG format is pointless for anything less than true colour or 256 colours!",
                            caption);
        return -1;
    }
    return JpegQualityDialog(window) == IDOK ? 0 : -1;
}
