// The Exif report text, the thumbnail decoded through the JPEG reader, and the dialog
// that shows both.
#include "exif/exif_report.h"

#include <cstring>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/messages.h"
#include "core/text.h"
#include "exif/exif_parser.h"
#include "formats/jpeg.h"

// Copied into ExifInfo by ShowExifReport on each call and emptied by ResetExifReportState,
// together with the creation time, file size and report text below.
std::string InfoFileName;
// Printed into the report directly by BuildExifReportText, without passing through ExifInfo.
std::string InfoCreationTime;
std::int64_t InfoFileSize = 0;
// The last report built; the dialog shows it, and the copy button puts it on the clipboard.
std::string ExifReportText;

namespace {

// A rounded reciprocal or ratio as the report prints it; numbers beyond int print as 0.
int TruncatedInteger(double number)
{
    // The negated test also turns NaN into 0, since every comparison with NaN is false; 3e9, for
    // example, prints as 0.
    if (!(number > -2147483648.0 && number < 2147483648.0))
        return 0;
    return static_cast<int>(number);
}

const char* OrientationName(int orientation)
{
    // Indexed by the Exif orientation code 1 to 8; code 0 and any value outside 0..8 read
    // "Undefined".
    static const char* const names[] = {"Undefined", "Normal",    "flip horizontal", "rotate 180", "flip vertical",
                                        "transpose", "rotate 90", "transverse",      "rotate 270"};
    return orientation >= 0 && orientation <= 8 ? names[orientation] : names[0];
}

const char* ColourLine(int colourSpace)
{
    // Takes the colour space code that ProcessExif stored; an unknown code adds no line at all,
    // not even an empty one.
    switch (colourSpace) {
    case 1: return "Colour\t\t: Greyscale Colour\r\n";
    case 2: return "Colour\t\t: RGB Colour\r\n";
    case 3: return "Colour\t\t: Y/Cb/Cr Colour\r\n";
    case 4: return "Colour\t\t: C/M/Y/K Colour\r\n";
    case 5: return "Colour\t\t: Y/Cb/Cr/K Colour\r\n";
    default: return "";
    }
}

const char* ProcessName(int code)
{
    // The start-of-frame marker codes; those not listed, among them 0xC4, 0xC8 and 0xCC, read
    // "Unknown".
    switch (code) {
    case 0xC0: return "Baseline";
    case 0xC1: return "Extended sequential";
    case 0xC2: return "Progressive";
    case 0xC3: return "Lossless";
    case 0xC5: return "Differential sequential";
    case 0xC6: return "Differential progressive";
    case 0xC7: return "Differential lossless";
    case 0xC9: return "Extended sequential, arithmetic coding";
    case 0xCA: return "Progressive, arithmetic coding";
    case 0xCB: return "Lossless, arithmetic coding";
    case 0xCD: return "Differential sequential, arithmetic coding";
    case 0xCE: return "Differential progressive, arithmetic coding";
    case 0xCF: return "Differential lossless, arithmetic coding";
    default: return "Unknown";
    }
}

// The light grey area shown where no thumbnail is.
void NoThumbnail(ExifThumbnailBitmap& thumbnail)
{
    thumbnail.Found = false;
    thumbnail.Width = NoThumbnailWidth;
    thumbnail.Height = NoThumbnailHeight;
    thumbnail.Stride = static_cast<std::int64_t>(DibStride(NoThumbnailWidth, 24));
    // Every byte is 222, so each pixel has three equal channels, which gives the grey; the row
    // padding is filled too.
    thumbnail.Bits.assign(static_cast<std::size_t>(thumbnail.Stride) * NoThumbnailHeight, 222);
}

// Everything of the picture that reading the thumbnail through the JPEG reader changes;
// put back whatever the read did.
struct PictureHeldAside {
    CurrentImageRecord Image;
    FileBufferRecord Buffer;
    int ProcessCode;
    bool ThumbnailMode;

    // The moved-from globals are reset explicitly, because a move leaves their contents to the
    // type. The thumbnail read then starts from an empty picture that keeps only the held
    // picture's display colours and title.
    PictureHeldAside()
        : Image(std::move(CurrentImage)), Buffer(std::move(FileBuffer)), ProcessCode(JpegProcessCode),
          ThumbnailMode(ExifThumbnailMode)
    {
        CurrentImage = CurrentImageRecord{};
        CurrentImage.DisplayColours = Image.DisplayColours;
        CurrentImage.FileKind = 4;
        CurrentImage.Title = Image.Title;
        FileBuffer = FileBufferRecord{};
    }
    // Runs when the decoding block in DecodeExifThumbnail ends, on success or failure, so the
    // shown picture and its file data come back before the thumbnail result is judged.
    ~PictureHeldAside()
    {
        CurrentImage = std::move(Image);
        FileBuffer = std::move(Buffer);
        JpegProcessCode = ProcessCode;
        ExifThumbnailMode = ThumbnailMode;
    }
    // Copying is deleted so that each hold-aside restores the globals exactly once.
    PictureHeldAside(const PictureHeldAside&) = delete;
    PictureHeldAside& operator=(const PictureHeldAside&) = delete;
};

} // namespace

// Lines end in CR LF and use tabs for the dialog's edit control. File name, size, creation date,
// resolution, orientation and process always print. The other fields print only when set
// (non-zero, or 0 or above for the flash).
std::string BuildExifReportText()
{
    const ExifInfoRecord& info = ExifInfo;
    std::string text;
    text += FormatText("File name\t\t: %s\r\n", info.FileName.c_str());
    text += FormatText("File size\t\t: %lld bytes\r\n", static_cast<long long>(info.FileSize));
    text += FormatText("File creation date\t:%s\r\n", InfoCreationTime.c_str());
    if (!info.CameraMake.empty()) {
        text += FormatText("Camera make\t: %s\r\n", info.CameraMake.c_str());
        text += FormatText("Camera model\t: %s\r\n", info.CameraModel.c_str());
    }
    if (!info.DateTime.empty())
        text += FormatText("Image Date/Time\t: %s\r\n", info.DateTime.c_str());
    if (!info.Software.empty())
        text += FormatText("Software\t\t: %s\r\n", info.Software.c_str());
    text += FormatText("Resolution\t: %d x %d\r\n", info.Width, info.Height);
    text += FormatText("Orientation\t: %s\r\n", OrientationName(info.Orientation));
    text += ColourLine(info.ColourSpace);
    if (info.FlashUsed >= 0)
        text += FormatText("Flash used\t: %s\r\n", info.FlashUsed ? "Yes" : "No");
    if (info.FocalLength != 0) {
        text += FormatText("Focal length\t: %-4.1fmm", info.FocalLength);
        // Recomputed from the focal length and the sensor width rather than read from
        // FocalLength35mmEquiv: 7.2 mm on a 5.76 mm sensor gives 7.2 / 5.76 * 36 = 45, plus 0.5 =
        // 45.5, printed as 45mm.
        if (info.CCDWidth != 0)
            text += FormatText("  (35mm equivalent: %dmm)",
                               TruncatedInteger(info.FocalLength / info.CCDWidth * 36 + 0.5));
        text += "\r\n";
    }
    if (info.CCDWidth != 0)
        text += FormatText("CCD width\t: %4.2fmm\r\n", info.CCDWidth);
    if (info.ExposureTime != 0) {
        text += FormatText("Exposure time\t:%6.3f s ", info.ExposureTime);
        // Exposures of half a second or less also print as a reciprocal: 0.008 s gives 125 + 0.5,
        // truncated to 125, shown as "(1/125)".
        if (info.ExposureTime <= 0.5)
            text += FormatText(" (1/%d)", TruncatedInteger(1 / info.ExposureTime + 0.5));
        text += "\r\n";
    }
    if (info.ApertureFNumber != 0)
        text += FormatText("Aperture\t\t: f/%3.1f\r\n", info.ApertureFNumber);
    if (info.Distance != 0) {
        // A negative distance means infinity; a zero distance prints nothing.
        if (info.Distance > 0)
            text += FormatText("Focus dist.\t: %4.2fm\r\n", info.Distance);
        else
            text += "Focus dist.\t: Infinite\r\n";
    }
    if (info.ISOequivalent != 0)
        text += FormatText("ISO equiv.\t: %2d\r\n", info.ISOequivalent);
    if (info.ExposureBias != 0)
        text += FormatText("Exposure bias\t:%4.2f\r\n", info.ExposureBias);
    switch (info.Whitebalance) {
    case 0: break;
    case 1: text += "Whitebalance\t: sunny\r\n"; break;
    case 2: text += "Whitebalance\t: fluorescent\r\n"; break;
    case 3: text += "Whitebalance\t: incandescent\r\n"; break;
    // Any value above 3, and any negative one, prints as cloudy.
    default: text += "Whitebalancet\t: cloudy\r\n"; break;
    }
    switch (info.MeteringMode) {
    case 2: text += "Metering Mode\t: center weight\r\n"; break;
    case 3: text += "Metering Mode\t: spot\r\n"; break;
    case 5: text += "Metering Mode\t: matrix\r\n"; break;
    default: break;
    }
    switch (info.ExposureProgram) {
    case 2: text += "Exposure\t\t: program (auto)\r\n"; break;
    case 3: text += "Exposure\t\t: aperture priority (semi-auto)\r\n"; break;
    case 4: text += "Exposure\t\t: shutter priority (semi-auto)\r\n"; break;
    default: break;
    }
    text += FormatText("Jpeg process\t: %s\r\n", ProcessName(info.Process));
    if (!info.Comment.empty())
        text += "Comment\t\t: " + info.Comment;
    text += "\r\n";
    LimitText(text, ExifReportLimit);
    return text;
}

int DecodeExifThumbnail(WindowHandle window, const std::string& path, ExifThumbnailBitmap& thumbnail)
{
    // Returns -1 only when memory for the decoded picture could not be had; every other outcome
    // returns 0 with either a real thumbnail or the grey placeholder.
    thumbnail = ExifThumbnailBitmap{};
    const std::vector<std::uint8_t>& bytes = KeptExifThumbnail;
    if (bytes.empty()) {
        NoThumbnail(thumbnail);
        return 0;
    }
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        // bytes[0] exists because the vector is not empty; a one-byte thumbnail shows 0 as its
        // second byte. Clearing the kept bytes keeps a later opening of the dialog from warning
        // again.
        const unsigned first = bytes[0], second = bytes.size() > 1 ? bytes[1] : 0;
        ThePlatform().MessageBox(window,
                                 FormatText("Faulty Thumbnail Header should be FFD8 but is: %2X%2X", first, second),
                                 "Exif Thumbnail", MB_ICONWARNING);
        KeptExifThumbnail.clear();
        NoThumbnail(thumbnail);
        return 0;
    }

    const std::string caption = "Exif Thumbnail";
    int result = 0;
    bool outOfMemory = false;
    {
        // The scope ends before outOfMemory and Found are tested, so the picture is already
        // restored by then.
        PictureHeldAside held;
        SetFileBuffer(bytes);
        ExifThumbnailMode = true;
        LoadContext load;
        result = ReadJpegHeader(window, path, caption, false, load);
        // Only allocation failures count as out of memory; a header or row failure leaves result
        // non-zero and leads to the placeholder.
        if (result == 0 && AllocateDib(window, caption) < 0) {
            result = -1;
            outOfMemory = true;
        }
        if (result == 0) {
            ResetLoadProgress();
            result = ReadJpegRows(window, path, caption, load);
        }
        CurrentImageRecord& image = CurrentImage;
        // The 32-bit conversion runs first, then pictures of 16 bits or less, or of one byte per
        // pixel, are promoted, so that the copy below can read 24-bit rows.
        if (result == 0 && image.BitsPerPixel == 32 && Convert32To24Bits(window, caption) < 0)
            result = -1, outOfMemory = true;
        if (result == 0 && (image.BitsPerPixel <= 16 || image.OneBytePerPixel) && PromoteTo24Bits(window, caption) < 0)
            result = -1, outOfMemory = true;
        if (result == 0 && image.DibBits) {
            const std::uint64_t stride = DibStride(image.Width, 24);
            const std::uint64_t size = stride * image.Height;
            // The pixels are copied only when Height rows of the 24-bit stride fit inside the
            // allocated memory; otherwise Found stays false.
            if (size <= image.DibBitsSize) {
                thumbnail.Found = true;
                thumbnail.Width = image.Width;
                thumbnail.Height = image.Height;
                thumbnail.Stride = static_cast<std::int64_t>(stride);
                thumbnail.Bits.assign(image.DibBits.get(), image.DibBits.get() + size);
            }
        }
    }
    // ShowExifReport ends the dialog at once on this result.
    if (outOfMemory)
        return -1;
    // The kept bytes are cleared so that later openings skip a decode that already failed.
    if (!thumbnail.Found) {
        // The decoder's report was shown; the dialog opens without the thumbnail.
        KeptExifThumbnail.clear();
        NoThumbnail(thumbnail);
    }
    return 0;
}

// The file and picture facts are refreshed on each call, so the report follows the picture shown
// now. The thumbnail is decoded only at dialog Init, after the text is set. The dialog's own
// result is returned.
int ShowExifReport(WindowHandle window, const std::string& path)
{
    ExifInfoRecord& info = ExifInfo;
    info.FileName = InfoFileName;
    info.FileSize = InfoFileSize;
    info.Width = CurrentImage.Width;
    info.Height = CurrentImage.Height;
    info.Process = JpegProcessCode;
    ExifReportText = BuildExifReportText();

    ExifThumbnailBitmap thumbnail;
    return ThePlatform().DialogBox(window, "ExifThumbDlg",
                                   [&](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            controls.SetText(ExifReportEdit, ExifReportText);
            if (DecodeExifThumbnail(window, path, thumbnail) < 0) {
                controls.End(IDOK);
                return;
            }
            if (thumbnail.Found)
                controls.SetPicture(ExifThumbnailArea,
                                    BitmapView{thumbnail.Bits.data(), thumbnail.Width, thumbnail.Height,
                                               thumbnail.Stride},
                                    DialogControls::PicturePlace::TopLeft);
            else
                controls.SetText(ExifThumbnailArea, "No Thumbnail Found!");
            return;
        }
        if (id == IDOK || id == IDCANCEL) {
            // Releases the thumbnail pixels before the dialog closes.
            thumbnail = ExifThumbnailBitmap{};
            controls.End(IDOK);
        } else if (id == ExifCopyButton) {
            ThePlatform().WriteClipboardText(ExifReportText);
        }
    });
}

// Called by ResetExifState.
void ResetExifReportState()
{
    InfoFileName.clear();
    InfoCreationTime.clear();
    InfoFileSize = 0;
    ExifReportText.clear();
}
