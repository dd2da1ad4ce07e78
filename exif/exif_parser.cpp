// The Exif parser: finds the APP1 segment of a JPEG file in the FileBuffer, keeps a copy
// of it for the JPEG writer and walks its TIFF directories into ExifInfo.
//
// Layout of the segment (offsets from its length field):
//   0  length L (16 bits, big-endian, counts itself)
//   2  "Exif" 0 0
//   8  TIFF header: "II" (Intel, little-endian) or "MM" (Motorola, big-endian), 42, and
//      the 32-bit offset of the first directory; every offset of the segment counts from
//      this header (the offset base)
// A directory is a 16-bit entry count, 12-byte entries (tag, format, component count,
// value or offset of the value) and a 32-bit link to the next directory (0: none).
//
// Bounds: the segment's own end bounds every read, so the data that offsets may reach is
// the L - 8 bytes from the TIFF header to the end of the segment. Every offset is tested
// in 64 bits before it is used, every directory (the first included) must hold at least
// its entry count, and texts are copied only within their byte count. A directory chain
// that loops is cut after MaxExifDirectories visits.
#include "exif/exif_parser.h"

#include "exif/exif_report.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include "core/load_pipeline.h"
#include "core/messages.h"
#include "core/text.h"
#include "formats/jpeg.h"

ExifInfoRecord ExifInfo;
std::vector<std::uint8_t> KeptExifThumbnail;

namespace {

// TIFF 6.0 field types 1..12: BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED,
// SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE.
constexpr int BytesPerFormat[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
enum ExifFormat {
    FormatByte = 1, FormatAscii, FormatShort, FormatLong, FormatRational, FormatSByte, FormatUndefined,
    FormatSShort, FormatSLong, FormatSRational, FormatFloat, FormatDouble
};

// Tags the parser acts on.
enum ExifTag : unsigned {
    TagMake = 0x010F,
    TagModel = 0x0110,
    TagOrientation = 0x0112,
    TagSoftware = 0x0131,
    TagDateTime = 0x0132,
    TagThumbnailOffset = 0x0201,
    TagThumbnailLength = 0x0202,
    TagExposureTime = 0x829A,
    TagFNumber = 0x829D,
    TagExifOffset = 0x8769,
    TagExposureProgram = 0x8822,
    TagIsoEquivalent = 0x8827,
    TagDateTimeOriginal = 0x9003,
    TagDateTimeDigitized = 0x9004,
    TagShutterSpeed = 0x9201,
    TagAperture = 0x9202,
    TagExposureBias = 0x9204,
    TagMaxAperture = 0x9205,
    TagSubjectDistance = 0x9206,
    TagMeteringMode = 0x9207,
    TagLightSource = 0x9208,
    TagFlash = 0x9209,
    TagFocalLength = 0x920A,
    TagMakerNote = 0x927C,
    TagUserComment = 0x9286,
    TagExifImageWidth = 0xA002,
    TagExifImageLength = 0xA003,
    TagInteropOffset = 0xA005,
    TagFocalPlaneXResolution = 0xA20E,
    TagFocalPlaneUnits = 0xA210,
    TagExposureIndex = 0xA215,
    TagWhiteBalance = 0xA403,
    TagFocalLength35mm = 0xA405,
};

constexpr std::size_t MakeLimit = 31;
constexpr std::size_t ModelLimit = 39;
constexpr std::size_t DateTimeLimit = 19;
constexpr std::size_t SoftwareLimit = 39;
constexpr std::size_t CommentLimit = 199;
// A next-directory link this far past the end is a known camera fault, ignored silently.
constexpr std::uint64_t LinkSlack = 20;

// One parse: the TIFF data and what the walk gathers besides ExifInfo.
struct ExifWalk {
    WindowHandle Window = nullptr;
    const std::uint8_t* Base = nullptr; // the TIFF header
    std::uint64_t Length = 0;           // bytes from Base to the end of the segment
    bool Motorola = false;
    double FocalPlaneXResolution = 0;
    double FocalPlaneUnits = 0;
    int ExifImageWidth = 0;
    int DirectoriesVisited = 0;
};

std::uint32_t Get16(const ExifWalk& walk, const std::uint8_t* at)
{
    return walk.Motorola ? (std::uint32_t{at[0]} << 8) | at[1] : at[0] | (std::uint32_t{at[1]} << 8);
}

std::uint32_t Get32(const ExifWalk& walk, const std::uint8_t* at)
{
    return walk.Motorola ? (Get16(walk, at) << 16) | Get16(walk, at + 2) : Get16(walk, at) | (Get16(walk, at + 2) << 16);
}

std::uint64_t Get64(const ExifWalk& walk, const std::uint8_t* at)
{
    const std::uint64_t first = Get32(walk, at), second = Get32(walk, at + 4);
    return walk.Motorola ? (first << 32) | second : (second << 32) | first;
}

// The first component of a value as a number. FLOAT and DOUBLE are read in the segment's
// byte order, as the TIFF rules store them. A value shorter than one component reads 0.
double ValueAsNumber(const ExifWalk& walk, const std::uint8_t* value, int format, std::uint64_t byteCount)
{
    if (byteCount < static_cast<std::uint64_t>(BytesPerFormat[format]))
        return 0;
    switch (format) {
    case FormatByte: return value[0];
    case FormatSByte: return static_cast<std::int8_t>(value[0]);
    case FormatShort: return Get16(walk, value);
    case FormatSShort: return static_cast<std::int16_t>(Get16(walk, value));
    case FormatLong: return Get32(walk, value);
    case FormatSLong: return static_cast<std::int32_t>(Get32(walk, value));
    case FormatRational:
    case FormatSRational: {
        const auto numerator = static_cast<std::int32_t>(Get32(walk, value));
        const auto denominator = static_cast<std::int32_t>(Get32(walk, value + 4));
        return denominator == 0 ? 0.0 : static_cast<double>(numerator) / denominator;
    }
    case FormatFloat: {
        const std::uint32_t bits = Get32(walk, value);
        float number;
        std::memcpy(&number, &bits, sizeof number);
        return number;
    }
    case FormatDouble: {
        const std::uint64_t bits = Get64(walk, value);
        double number;
        std::memcpy(&number, &bits, sizeof number);
        return number;
    }
    default: return 0; // ASCII and UNDEFINED
    }
}

// An integer field takes the number truncated; NaN and numbers beyond int read as 0.
int AsInteger(double number)
{
    if (!(number > -2147483648.0 && number < 2147483648.0))
        return 0;
    return static_cast<int>(number);
}

// The text of a value: at most `limit` characters of its `byteCount` bytes, ending at the
// first zero byte.
std::string ValueText(const std::uint8_t* value, std::uint64_t byteCount, std::size_t limit)
{
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(byteCount, limit));
    const void* zero = std::memchr(value, 0, count);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - value) : count;
    return std::string(reinterpret_cast<const char*>(value), length);
}

// UserComment: trailing spaces are cut; a comment marked "ASCII" starts at the first
// character among positions 5 to 9 that is neither zero nor a space (none: no comment).
std::string CommentText(const std::uint8_t* value, std::uint64_t byteCount)
{
    while (byteCount > 0 && value[byteCount - 1] == ' ')
        --byteCount;
    if (byteCount >= 5 && std::memcmp(value, "ASCII", 5) == 0) {
        for (std::uint64_t at = 5; at < 10 && at < byteCount; ++at)
            if (value[at] != 0 && value[at] != ' ')
                return ValueText(value + at, byteCount - at, CommentLimit);
        return {};
    }
    return ValueText(value, byteCount, CommentLimit);
}

void NoteDateField(ExifWalk& walk, const std::uint8_t* value)
{
    ExifInfoRecord& info = ExifInfo;
    if (info.DateTimeOffsets.size() >= MaxDateFields) {
        ExifWarning(walk.Window, FormatText("More than %d date fields!  This is nuts", static_cast<int>(MaxDateFields)));
        return;
    }
    info.DateTimeOffsets.push_back(static_cast<std::uint32_t>(value - walk.Base));
}

int ProcessExifDirectory(ExifWalk& walk, std::uint64_t start, int nesting);

// A sub-directory (the Exif or the interoperability directory) named by an entry.
int FollowSubDirectory(ExifWalk& walk, const std::uint8_t* value, int nesting)
{
    const std::uint64_t target = Get32(walk, value);
    if (target + 2 > walk.Length) {
        ExifWarning(walk.Window, "Illegal exif or interop ofset directory link");
        return 0;
    }
    return ProcessExifDirectory(walk, target, nesting + 1);
}

int ProcessExifDirectory(ExifWalk& walk, std::uint64_t start, int nesting)
{
    if (walk.DirectoriesVisited > MaxExifDirectories) {
        ExifWarning(walk.Window, "Too many nested directories");
        return -1;
    }
    ++walk.DirectoriesVisited;
    if (start + 2 > walk.Length) {
        ExifWarning(walk.Window, "Illegally sized directory");
        return -1;
    }
    const std::uint8_t* directory = walk.Base + start;
    const std::uint32_t entries = Get16(walk, directory);
    const std::uint64_t entriesEnd = start + 2 + 12 * std::uint64_t{entries};
    if (entriesEnd + 4 > walk.Length && walk.Length != entriesEnd && walk.Length != entriesEnd + 2) {
        ExifWarning(walk.Window, "Illegally sized directory");
        return -1;
    }

    ExifInfoRecord& info = ExifInfo;
    std::uint64_t thumbnailOffset = 0, thumbnailLength = 0;
    for (std::uint32_t k = 0; k < entries; ++k) {
        const std::uint8_t* entry = directory + 2 + 12 * std::size_t{k};
        const unsigned tag = Get16(walk, entry);
        const int format = static_cast<int>(Get16(walk, entry + 2));
        const std::uint64_t components = Get32(walk, entry + 4);
        if (format < 1 || format > 12) {
            if (OptionalWarningsShown())
                ExifWarning(walk.Window, FormatText("Illegal number format %d for tag %04x", format, tag));
            continue;
        }
        const std::uint64_t byteCount = components * static_cast<std::uint64_t>(BytesPerFormat[format]);
        const std::uint8_t* value = entry + 8;
        if (byteCount > 4) {
            const std::uint64_t offset = Get32(walk, entry + 8);
            if (offset + byteCount > walk.Length) {
                if (OptionalWarningsShown())
                    ExifWarning(walk.Window, FormatText("Illegal value pointer for tag %04x", tag));
                continue;
            }
            value = walk.Base + offset;
        }
        const auto number = [&] { return ValueAsNumber(walk, value, format, byteCount); };

        switch (tag) {
        case TagMake: info.CameraMake = ValueText(value, byteCount, MakeLimit); break;
        case TagModel: info.CameraModel = ValueText(value, byteCount, ModelLimit); break;
        case TagSoftware: info.Software = ValueText(value, byteCount, SoftwareLimit); break;
        case TagOrientation: {
            // The picture's orientation is the first one given: the thumbnail's directory,
            // which follows, may carry its own (a Panasonic DMC-FZ30 writes 1 for the
            // picture and 8 for the thumbnail).
            const int orientation = AsInteger(number());
            if (orientation < 1 || orientation > 8)
                ExifWarning(walk.Window, FormatText("Undefined rotation value %d", orientation));
            else if (info.Orientation == 0)
                info.Orientation = orientation;
            break;
        }
        case TagDateTimeOriginal:
            info.DateTime = ValueText(value, byteCount, DateTimeLimit);
            NoteDateField(walk, value);
            break;
        case TagDateTime:
        case TagDateTimeDigitized:
            // The time the picture was taken wins; the others stand in when it is missing.
            if (info.DateTime.empty() || !std::isdigit(static_cast<unsigned char>(info.DateTime[0])))
                info.DateTime = ValueText(value, byteCount, DateTimeLimit);
            NoteDateField(walk, value);
            break;
        case TagExposureTime: info.ExposureTime = number(); break;
        case TagFNumber: info.ApertureFNumber = number(); break;
        case TagShutterSpeed:
            if (info.ExposureTime == 0)
                info.ExposureTime = 1 / std::exp2(number());
            break;
        case TagAperture:
        case TagMaxAperture:
            if (info.ApertureFNumber == 0)
                info.ApertureFNumber = std::exp2(number() / 2);
            break;
        case TagExposureBias: info.ExposureBias = number(); break;
        case TagSubjectDistance: info.Distance = number(); break;
        case TagMeteringMode: info.MeteringMode = AsInteger(number()); break;
        case TagLightSource: info.LightSource = AsInteger(number()); break;
        case TagFlash: info.FlashUsed = AsInteger(number()) & 1; break;
        case TagFocalLength: info.FocalLength = number(); break;
        case TagUserComment: info.Comment = CommentText(value, byteCount); break;
        case TagExposureProgram: info.ExposureProgram = AsInteger(number()); break;
        case TagIsoEquivalent:
            // Some cameras store a small code where 100 and up is meant.
            info.ISOequivalent = AsInteger(number());
            if (info.ISOequivalent < 50)
                info.ISOequivalent *= 200;
            break;
        case TagExposureIndex:
            if (info.ISOequivalent == 0)
                info.ISOequivalent = AsInteger(number());
            break;
        case TagExifImageWidth:
        case TagExifImageLength: {
            const int side = AsInteger(number());
            if (side > walk.ExifImageWidth)
                walk.ExifImageWidth = side;
            break;
        }
        case TagFocalPlaneXResolution: walk.FocalPlaneXResolution = number(); break;
        case TagFocalPlaneUnits:
            switch (AsInteger(number())) {
            case 1:
            case 2: walk.FocalPlaneUnits = 25.4; break; // inch
            case 3: walk.FocalPlaneUnits = 10; break;   // centimetre
            case 4: walk.FocalPlaneUnits = 1; break;    // millimetre
            case 5: walk.FocalPlaneUnits = 0.001; break; // micrometre
            default: break;
            }
            break;
        case TagWhiteBalance: info.Whitebalance = AsInteger(number()); break;
        case TagFocalLength35mm: info.FocalLength35mmEquiv = AsInteger(number()); break;
        case TagThumbnailOffset: thumbnailOffset = static_cast<std::uint32_t>(AsInteger(number())); break;
        case TagThumbnailLength: thumbnailLength = static_cast<std::uint32_t>(AsInteger(number())); break;
        case TagExifOffset:
        case TagInteropOffset:
            if (FollowSubDirectory(walk, value, nesting) < 0)
                return -1;
            break;
        case TagMakerNote: break;
        default: break;
        }
    }

    // The link to the next directory (the thumbnail's directory follows the first).
    if (entriesEnd + 4 <= walk.Length) {
        const std::uint64_t link = Get32(walk, directory + 2 + 12 * std::size_t{entries});
        if (link != 0) {
            if (link + 2 > walk.Length) {
                if (link > walk.Length + LinkSlack)
                    ExifWarning(walk.Window, "Illegal subdirectory link");
            } else if (ProcessExifDirectory(walk, link, nesting + 1) < 0) {
                return -1;
            }
        }
    }

    if (thumbnailOffset != 0 && thumbnailLength != 0 && thumbnailOffset + thumbnailLength <= walk.Length) {
        const std::uint8_t* thumbnail = walk.Base + thumbnailOffset;
        try {
            KeptExifThumbnail.assign(thumbnail, thumbnail + thumbnailLength);
        } catch (const std::bad_alloc&) {
            KeptExifThumbnail.clear();
            ExifWarning(walk.Window,
                        FormatText("Can't allocate memory for %ld bytes in file", static_cast<long>(thumbnailLength)));
            return -1;
        }
    }
    return 0;
}

std::uint32_t BigEndian16(const std::uint8_t* at)
{
    return (std::uint32_t{at[0]} << 8) | at[1];
}

// The segment holds no camera data: the file is treated as one without Exif.
void MarkNoExif()
{
    JpegExifFlag = false;
    KeptExifBlock.clear();
}

} // namespace

void ExifWarning(WindowHandle window, const std::string& text)
{
    ShowOptionalWarning(window, text, "Process Exif Info");
}

int ParseExifBlock(WindowHandle window, std::span<const std::uint8_t> segment)
{
    // The length field, "Exif\0\0" and the 8-byte TIFF header must all lie in the segment.
    if (segment.size() < 2)
        return (MarkNoExif(), -1);
    const std::uint64_t length = BigEndian16(segment.data());
    if (length < 16 || length > segment.size() || std::memcmp(segment.data() + 2, "Exif\0\0", 6) != 0) {
        MarkNoExif();
        return -1;
    }

    ExifWalk walk;
    walk.Window = window;
    walk.Base = segment.data() + 8;
    walk.Length = length - 8;
    if (walk.Base[0] == 'I' && walk.Base[1] == 'I') {
        walk.Motorola = false;
    } else if (walk.Base[0] == 'M' && walk.Base[1] == 'M') {
        walk.Motorola = true;
    } else {
        ExifWarning(window, "Invalid Exif alignment marker.");
        return -1;
    }
    if (Get16(walk, walk.Base + 2) != 42) {
        ExifWarning(window, "Invalid Exif start (1)");
        return -1;
    }
    const std::uint64_t first = Get32(walk, walk.Base + 4);
    const int result = ProcessExifDirectory(walk, first, 0);

    // The sensor width from the focal plane resolution, and from it the focal length a
    // 36 mm wide film would need for the same view.
    ExifInfoRecord& info = ExifInfo;
    if (walk.FocalPlaneXResolution != 0) {
        info.CCDWidth = walk.ExifImageWidth * walk.FocalPlaneUnits / walk.FocalPlaneXResolution;
        if (info.FocalLength != 0 && info.FocalLength35mmEquiv == 0 && info.CCDWidth != 0)
            info.FocalLength35mmEquiv = AsInteger(info.FocalLength / info.CCDWidth * 36 + 0.5);
    }
    return result;
}

void ProcessExif(WindowHandle window, int colourSpace)
{
    const FileBufferRecord& buffer = FileBuffer;
    const std::uint8_t* data = buffer.Data();
    const std::size_t end = buffer.FileEnd;
    if (!data) {
        MarkNoExif();
        return;
    }

    // The marker segments after the start-of-image marker, up to the scan. The camera data
    // is the first APP1 segment that holds "Exif\0\0": editors put an XMP packet in an
    // APP1 segment of its own, often before the Exif one. The walk stops at bytes that are
    // no marker, at the scan and at the end of the data.
    std::size_t found = 0;
    for (std::size_t at = JpegDataStart + 2;;) {
        if (at > end || end - at < 4 || data[at] != 0xFF || data[at + 1] == 0xDA || data[at + 1] == 0xD9)
            break;
        const std::size_t length = BigEndian16(data + at + 2);
        if (data[at + 1] == 0xE1) {
            const bool exif = length >= 8 && end - at - 4 >= 6 && std::memcmp(data + at + 4, "Exif\0\0", 6) == 0;
            if (found == 0 || exif)
                found = at;
            if (exif)
                break;
        }
        at += 2 + length;
    }
    const std::size_t at = found;
    const std::size_t length = at ? BigEndian16(data + at + 2) : 0;
    if (at == 0 || length < 16 || end - at - 2 < length) {
        MarkNoExif();
        return;
    }

    KeptExifThumbnail.clear();
    ExifInfo = ExifInfoRecord{};
    ExifInfo.ColourSpace = colourSpace;

    // The whole segment from its marker on, for the JPEG writer.
    try {
        KeptExifBlock.assign(data + at, data + at + 2 + length);
    } catch (const std::bad_alloc&) {
        KeptExifBlock.clear();
        ExifWarning(window, "Can't allocate Exif header memory");
        KeptExifUnavailable = true;
    }
    ParseExifBlock(window, std::span<const std::uint8_t>(data + at + 2, length));
}

void ResetExifState()
{
    ExifInfo = ExifInfoRecord{};
    KeptExifThumbnail.clear();
    KeptExifThumbnail.shrink_to_fit();
    ResetExifReportState();
}
