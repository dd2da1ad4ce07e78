// The Exif parser: the camera files of the shared corpus against exiftool, segments built
// here for each rule and each bound, the broken files, and the kept block in saved files.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "collections/batch.h"
#include "core/load_pipeline.h"
#include "core/settings_record.h"
#include "exif/exif_parser.h"
#include "formats/jpeg.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/headless_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Root of the camera JPEG samples in the shared corpus. The corpus test looks exiftool's rows up
// by QOB_CORPUS_DIR + "/" + manifest path, so exiftool must be run on this same spelling of the
// directory.
const std::string ExifSamples = std::string(QOB_CORPUS_DIR) + "/exif-samples/jpg";

// --- Segments built in the test ---------------------------------------------------------

// One directory entry: its value bytes are already in the segment's byte order.
struct Field {
    // Tag number, written as the entry's first 16 bits.
    unsigned Tag;
    // Format code as written. The builder uses 2, 3, 4, 5 and 7 itself, tests also pass 10, 11 and
    // 12, and codes outside 1..12 are used to draw a warning.
    unsigned Format;
    // Written as given, not taken from Value.size(), so a test can claim more or fewer bytes than
    // the entry stores.
    std::uint32_t Count;
    // Stored inline when 4 bytes or fewer, zero-padded to 4. A longer value goes after its
    // directory and the entry holds its offset instead.
    Bytes Value;
};

// Builds the TIFF data of an Exif segment in either byte order. Directories and the
// values that do not fit in their entries are appended in the order they are added.
class ExifBuilder {
public:
    // Writes the 8-byte TIFF header: the byte-order mark, 42 and a first-directory offset. Every
    // later offset is an index into tiff_, counted from this header.
    explicit ExifBuilder(bool motorola) : motorola_(motorola)
    {
        tiff_ = motorola ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
        Append16(tiff_, 42);
        Append32(tiff_, 8); // the first directory follows the header unless Segment says otherwise
    }

    // Every helper encodes through Append16/Append32, so one Field list comes out right in either
    // byte order.
    Field Short(unsigned tag, unsigned value) { return {tag, 3, 1, Encode16(value)}; }
    Field Long(unsigned tag, std::uint32_t value) { return {tag, 4, 1, Encode32(value)}; }
    // Both halves are stored as 32-bit words. The format is 5 by default and 10 for signed values,
    // so -2/3 is stored as 0xFFFFFFFE followed by 3.
    Field Rational(unsigned tag, std::int32_t numerator, std::int32_t denominator, unsigned format = 5)
    {
        Bytes value = Encode32(static_cast<std::uint32_t>(numerator));
        const Bytes second = Encode32(static_cast<std::uint32_t>(denominator));
        value.insert(value.end(), second.begin(), second.end());
        return {tag, format, 1, value};
    }
    // The terminating zero is appended and counted, so "Maker" becomes 6 bytes with Count 6 and
    // goes out of line because it is longer than 4.
    Field Ascii(unsigned tag, const std::string& text)
    {
        Bytes value(text.begin(), text.end());
        value.push_back(0);
        return {tag, 2, static_cast<std::uint32_t>(value.size()), value};
    }
    Field Undefined(unsigned tag, const Bytes& bytes) { return {tag, 7, static_cast<std::uint32_t>(bytes.size()), bytes}; }

    // Appends a directory and its values; returns its offset from the TIFF header.
    std::uint32_t Directory(const std::vector<Field>& fields, std::uint32_t next = 0)
    {
        // Each directory starts at the current end of the data, so directories and values added
        // before it keep their offsets.
        const auto start = static_cast<std::uint32_t>(tiff_.size());
        // Out-of-line values follow the 2-byte count, the 12-byte entries and the 4-byte link. A
        // directory at 8 with 2 entries puts its first long value at 8 + 2 + 24 + 4 = 38.
        std::uint32_t valueAt = start + 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
        Append16(tiff_, static_cast<unsigned>(fields.size()));
        Bytes values;
        for (const Field& field : fields) {
            Append16(tiff_, field.Tag);
            Append16(tiff_, field.Format);
            Append32(tiff_, field.Count);
            // Short values are padded at their end with zeros, so a SHORT holds its two bytes
            // first in the 4-byte slot in either byte order.
            if (field.Value.size() <= 4) {
                Bytes inline4 = field.Value;
                inline4.resize(4, 0);
                tiff_.insert(tiff_.end(), inline4.begin(), inline4.end());
            } else {
                // Each long value's offset is valueAt plus the bytes queued so far, so values are
                // laid out in the order of the fields.
                Append32(tiff_, valueAt + static_cast<std::uint32_t>(values.size()));
                values.insert(values.end(), field.Value.begin(), field.Value.end());
            }
        }
        // Zero ends the chain. Link can rewrite this word later, when the directory to follow is
        // only known afterwards.
        Append32(tiff_, next);
        tiff_.insert(tiff_.end(), values.begin(), values.end());
        return start;
    }

    // Writes `next` as the link of the directory at `offset`.
    void Link(std::uint32_t offset, std::uint32_t next)
    {
        // The entry count is read back in the builder's byte order to find the link, which sits 2
        // + 12 × entries bytes after the directory's start.
        const unsigned entries = motorola_ ? (tiff_[offset] << 8 | tiff_[offset + 1]) : (tiff_[offset + 1] << 8 | tiff_[offset]);
        const Bytes link = Encode32(next);
        // The link is overwritten in place. Linking a directory to itself makes the loop the fault
        // test needs.
        std::copy(link.begin(), link.end(), tiff_.begin() + offset + 2 + 12 * entries);
    }

    // Appends raw bytes (a thumbnail); returns their offset.
    std::uint32_t Data(const Bytes& bytes)
    {
        // Raw bytes are not aligned or padded. The offset returned is where the first byte lands.
        const auto at = static_cast<std::uint32_t>(tiff_.size());
        tiff_.insert(tiff_.end(), bytes.begin(), bytes.end());
        return at;
    }

    // The segment from its length field on: length, "Exif\0\0", the TIFF data.
    Bytes Segment(std::uint32_t firstDirectory = 8) const
    {
        // Works on a copy, so the builder can give several segments, and patches the
        // first-directory offset into TIFF bytes 4..7 in the builder's byte order.
        Bytes tiff = tiff_;
        const Bytes first = Encode32(firstDirectory);
        std::copy(first.begin(), first.end(), tiff.begin() + 4);
        // The length counts its own 2 bytes, the 6 of "Exif\0\0" and the TIFF data. It is written
        // big-endian whatever the TIFF byte order, and only its low 16 bits are kept.
        const std::size_t length = 8 + tiff.size();
        Bytes segment = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 'E', 'x', 'i', 'f', 0, 0};
        segment.insert(segment.end(), tiff.begin(), tiff.end());
        return segment;
    }

    // Public so a test can store a value of a type that has no helper, such as the FLOAT field in
    // CameraSegment.
    Bytes Encode16(unsigned value) const
    {
        Bytes out;
        Append16(out, value);
        return out;
    }
    Bytes Encode32(std::uint32_t value) const
    {
        Bytes out;
        Append32(out, value);
        return out;
    }

private:
    // Motorola order puts the high byte first, Intel the low byte first.
    void Append16(Bytes& out, unsigned value) const
    {
        const auto high = static_cast<std::uint8_t>(value >> 8), low = static_cast<std::uint8_t>(value);
        if (motorola_)
            out.insert(out.end(), {high, low});
        else
            out.insert(out.end(), {low, high});
    }
    // A 32-bit value is split into two 16-bit halves in the same order: 8 becomes 00 00 00 08 in
    // Motorola order and 08 00 00 00 in Intel order.
    void Append32(Bytes& out, std::uint32_t value) const
    {
        if (motorola_) {
            Append16(out, value >> 16);
            Append16(out, value & 0xFFFF);
        } else {
            Append16(out, value & 0xFFFF);
            Append16(out, value >> 16);
        }
    }

    // Chosen once and used by every write, including Link's read-back of the entry count.
    bool motorola_;
    // The TIFF data from its header on. It only grows, except where Link patches a link in place.
    Bytes tiff_;
};

// A camera-like segment: make, model, date, orientation, exposure, aperture, ISO, focal
// length, flash and the focal plane in an Exif sub-directory, and a thumbnail directory.
Bytes CameraSegment(bool motorola)
{
    ExifBuilder exif(motorola);
    // Appended first, so the thumbnail sits at offset 8, right after the header, where the
    // thumbnail directory's first Long points.
    const std::uint32_t thumbnail = exif.Data({0xFF, 0xD8, 0xFF, 0xD9});
    // The sub-directory is written before the first directory because the first directory's 0x8769
    // entry must hold its offset.
    const std::uint32_t sub = exif.Directory({
        exif.Rational(0x829A, 1, 125),
        exif.Rational(0x829D, 28, 10),
        exif.Short(0x8827, 200),
        exif.Ascii(0x9003, "2024:05:06 07:08:09"),
        exif.Rational(0x9204, -2, 3, 10),
        exif.Short(0x9207, 5),
        exif.Short(0x9209, 0x19),
        exif.Rational(0x920A, 72, 10),
        Field{0x9206, 11, 1, exif.Encode32(0x40200000)}, // FLOAT 2.5, in the segment's byte order
        exif.Short(0xA002, 2000),
        exif.Short(0xA003, 1500),
        exif.Rational(0xA20E, 2000, 1),
        exif.Short(0xA210, 2),
    });
    // Holds the thumbnail's offset and its length of 4. It is reached only as the next link of the
    // first directory.
    const std::uint32_t thumbnailDirectory =
        exif.Directory({exif.Long(0x0201, thumbnail), exif.Long(0x0202, 4)});
    // The first directory is written last, after the thumbnail and both other directories, so
    // Segment must be given its offset instead of the default 8.
    const std::uint32_t first = exif.Directory({
        exif.Ascii(0x010F, "Maker"),
        exif.Ascii(0x0110, "Model One"),
        exif.Short(0x0112, 6),
        exif.Ascii(0x0131, "Firmware 1.0"),
        exif.Ascii(0x0132, "2024:12:31 23:59:59"),
        exif.Long(0x8769, sub),
    }, thumbnailDirectory);
    return exif.Segment(first);
}

class ExifParserTest : public HeadlessTest {
protected:
    int Parse(const Bytes& segment)
    {
        // The record is reset and JpegExifFlag set before each parse, so a test can see whether
        // the parser clears the flag. The segment starts at its length field, as Segment builds
        // it.
        ExifInfo = ExifInfoRecord{};
        JpegExifFlag = true;
        return ParseExifBlock(nullptr, segment);
    }
};

TEST_F(ExifParserTest, CameraValuesAndDerivedOnesInBothByteOrders)
{
    // The same content is parsed in both byte orders, so every value decoder is checked for each.
    for (const bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        // Cleared first, so the check below sees only the thumbnail kept by this parse.
        KeptExifThumbnail.clear();
        ASSERT_EQ(Parse(CameraSegment(motorola)), 0);
        const ExifInfoRecord& info = ExifInfo;
        EXPECT_EQ(info.CameraMake, "Maker");
        EXPECT_EQ(info.CameraModel, "Model One");
        EXPECT_EQ(info.Software, "Firmware 1.0");
        // The time the picture was taken wins over the file's change time.
        EXPECT_EQ(info.DateTime, "2024:05:06 07:08:09");
        // The segment holds two date fields, the taken time in the sub-directory and the change
        // time in the first directory, and the offset of each is recorded.
        EXPECT_EQ(info.DateTimeOffsets.size(), 2u);
        EXPECT_EQ(info.Orientation, 6);
        // The unsigned rational 1/125 gives 0.008 s.
        EXPECT_DOUBLE_EQ(info.ExposureTime, 0.008);
        EXPECT_DOUBLE_EQ(info.ApertureFNumber, 2.8);
        EXPECT_EQ(info.ISOequivalent, 200);
        // The signed rational (format 10) keeps its sign: -2/3.
        EXPECT_NEAR(info.ExposureBias, -2.0 / 3, 1e-12);
        EXPECT_EQ(info.MeteringMode, 5);
        EXPECT_EQ(info.FlashUsed, 1);
        EXPECT_DOUBLE_EQ(info.FocalLength, 7.2);
        EXPECT_DOUBLE_EQ(info.Distance, 2.5);
        // 2000 pixels at 2000 per inch: 25.4 mm wide; 7.2 mm on it is 10 mm on film.
        EXPECT_DOUBLE_EQ(info.CCDWidth, 25.4);
        EXPECT_EQ(info.FocalLength35mmEquiv, 10);
        // The kept thumbnail is exactly the 4 bytes that the offset and length in the thumbnail
        // directory point at.
        EXPECT_EQ(KeptExifThumbnail, (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
        // A well-formed segment raises no message.
        EXPECT_TRUE(Desk().Messages.empty());
    }
}

TEST_F(ExifParserTest, StandInValuesWhenTheDirectOnesAreMissing)
{
    // Each case lays out one Intel-order directory from its fields and checks only the values it
    // is about. The builder is passed in so the fields use its byte order.
    struct Case {
        const char* What;
        std::vector<Field> (*Fields)(ExifBuilder&);
        void (*Check)(const ExifInfoRecord&);
    };
    const Case cases[] = {
        {"ISO code 2 stands for 400",
         [](ExifBuilder& e) { return std::vector<Field>{e.Short(0x8827, 2)}; },
         [](const ExifInfoRecord& i) { EXPECT_EQ(i.ISOequivalent, 400); }},
        {"exposure index when no ISO is given",
         [](ExifBuilder& e) { return std::vector<Field>{e.Short(0xA215, 160)}; },
         [](const ExifInfoRecord& i) { EXPECT_EQ(i.ISOequivalent, 160); }},
        {"aperture value 4 is f/4",
         [](ExifBuilder& e) { return std::vector<Field>{e.Rational(0x9202, 4, 1)}; },
         [](const ExifInfoRecord& i) { EXPECT_DOUBLE_EQ(i.ApertureFNumber, 4.0); }},
        {"the F number wins over the aperture value",
         [](ExifBuilder& e) { return std::vector<Field>{e.Rational(0x829D, 56, 10), e.Rational(0x9202, 4, 1)}; },
         [](const ExifInfoRecord& i) { EXPECT_DOUBLE_EQ(i.ApertureFNumber, 5.6); }},
        {"shutter speed 7 is 1/128 s",
         [](ExifBuilder& e) { return std::vector<Field>{e.Rational(0x9201, 7, 1, 10)}; },
         [](const ExifInfoRecord& i) { EXPECT_DOUBLE_EQ(i.ExposureTime, 1.0 / 128); }},
        {"a stored 35 mm focal length is kept",
         [](ExifBuilder& e) {
             // Focal length, width, resolution and unit are enough to derive a 35 mm value (10 in
             // the camera test), so expecting 35 shows that the stored one is preferred.
             return std::vector<Field>{e.Rational(0x920A, 72, 10), e.Short(0xA002, 2000), e.Rational(0xA20E, 2000, 1),
                                       e.Short(0xA210, 2), e.Short(0xA405, 35)};
         },
         [](const ExifInfoRecord& i) { EXPECT_EQ(i.FocalLength35mmEquiv, 35); }},
        {"the change time when nothing else dates the picture",
         [](ExifBuilder& e) { return std::vector<Field>{e.Ascii(0x0132, "2001:02:03 04:05:06 and more")}; },
         [](const ExifInfoRecord& i) { EXPECT_EQ(i.DateTime, "2001:02:03 04:05:06"); }},
        {"a comment marked ASCII starts after its zero bytes",
         [](ExifBuilder& e) {
             // An 8-byte character-code prefix comes before the text. The trailing blanks are
             // dropped, leaving "Hi".
             return std::vector<Field>{e.Undefined(0x9286, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'H', 'i', ' ', ' '})};
         },
         [](const ExifInfoRecord& i) { EXPECT_EQ(i.Comment, "Hi"); }},
        {"a comment of spaces after ASCII is none",
         [](ExifBuilder& e) {
             // With only blanks after the prefix, the comment is empty.
             return std::vector<Field>{e.Undefined(0x9286, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, ' ', ' ', ' ', ' '})};
         },
         [](const ExifInfoRecord& i) { EXPECT_EQ(i.Comment, ""); }},
        {"a make text without its zero byte is cut at its byte count",
         [](ExifBuilder&) { return std::vector<Field>{Field{0x010F, 2, 5, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}}}; },
         [](const ExifInfoRecord& i) { EXPECT_EQ(i.CameraMake, "ABCDE"); }},
        {"a long model is cut at 39 characters",
         [](ExifBuilder& e) { return std::vector<Field>{e.Ascii(0x0110, std::string(60, 'm'))}; },
         [](const ExifInfoRecord& i) { EXPECT_EQ(i.CameraModel, std::string(39, 'm')); }},
        {"flash, metering and exposure bias are left unset when absent",
         [](ExifBuilder& e) { return std::vector<Field>{e.Ascii(0x010F, "X")}; },
         [](const ExifInfoRecord& i) {
             // -1 marks flash and metering as not given, while a missing bias stays at 0.
             EXPECT_EQ(i.FlashUsed, -1);
             EXPECT_EQ(i.MeteringMode, -1);
             EXPECT_EQ(i.ExposureBias, 0.0);
         }},
    };
    // A fresh builder for each case, so no earlier directory is left in the data.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ExifBuilder exif(false);
        const std::uint32_t first = exif.Directory(c.Fields(exif));
        // Every case parses successfully. Only the decoded values differ.
        EXPECT_EQ(Parse(exif.Segment(first)), 0);
        c.Check(ExifInfo);
    }
}

TEST_F(ExifParserTest, EveryFaultIsAnOptionalWarningAndTheWalkStaysInsideTheSegment)
{
    // Warnings are shown only while this is set. The end of the test clears it to show that they
    // disappear.
    Settings.WarningFlag = true;
    struct Case {
        const char* What;
        Bytes (*Segment)();
        // Expected as the text of the last message shown.
        const char* Warning; // nullptr: none
    };
    const Case cases[] = {
        {"orientation 9",
         [] {
             ExifBuilder e(false);
             return e.Segment(e.Directory({e.Short(0x0112, 9)}));
         },
         "Undefined rotation value 9"},
        {"a format outside 1..12",
         [] {
             ExifBuilder e(false);
             // Format 13 is one past the range 1..12, given with no value bytes.
             return e.Segment(e.Directory({Field{0x010F, 13, 1, {}}}));
         },
         "Illegal number format 13 for tag 010f"},
        {"a value pointer past the segment's end",
         [] {
             ExifBuilder e(false);
             Bytes segment = e.Segment(e.Directory({e.Ascii(0x010F, "Maker name")}));
             // Dropping the last byte leaves the out-of-line text ending one byte past the data.
             // The length field is rewritten so the parser's bound is the shortened size.
             segment.resize(segment.size() - 1); // the text's zero byte is cut off
             segment[0] = static_cast<std::uint8_t>(segment.size() >> 8);
             segment[1] = static_cast<std::uint8_t>(segment.size());
             return segment;
         },
         "Illegal value pointer for tag 010f"},
        {"a huge component count cannot wrap the bound",
         [] {
             ExifBuilder e(false);
             // Format 12 takes 8 bytes per component, so 0x20000000 components are 2^32 bytes,
             // which is 0 in 32-bit arithmetic. With the offset 0xFFFFFFF0 a check that wrapped
             // would pass, so the warning shows that the bound holds.
             return e.Segment(e.Directory({Field{0x010F, 12, 0x20000000, {0xF0, 0xFF, 0xFF, 0xFF}}}));
         },
         "Illegal value pointer for tag 010f"},
        {"a first directory past the end",
         [] {
             ExifBuilder e(false);
             e.Directory({e.Short(0x0112, 1)});
             // The header's first-directory offset is set far beyond any data.
             return e.Segment(0xFFFFFFF0u);
         },
         "Illegally sized directory"},
        {"a directory claiming more entries than the segment holds",
         [] {
             ExifBuilder e(false);
             Bytes segment = e.Segment(e.Directory({e.Short(0x0112, 1)}));
             // Byte 16 follows the 2 length bytes, the 6 of "Exif\0\0" and the 8-byte header, so
             // it is the low byte of the Intel entry count. At 64 entries the directory needs 2 +
             // 768 + 4 bytes.
             segment[16] = 0x40; // the entry count, now 64
             return segment;
         },
         "Illegally sized directory"},
        {"an Exif directory link past the end",
         [] {
             ExifBuilder e(false);
             // The Exif pointer names offset 5000, far past this small segment.
             return e.Segment(e.Directory({e.Long(0x8769, 5000)}));
         },
         "Illegal exif or interop ofset directory link"},
        {"a next-directory link far past the end",
         [] {
             ExifBuilder e(false);
             // The directory's next link is 5000, far past the data.
             return e.Segment(e.Directory({e.Short(0x0112, 1)}, 5000));
         },
         "Illegal subdirectory link"},
        {"a next-directory link just past the end is a known camera fault",
         [] {
             ExifBuilder e(false);
             Bytes segment = e.Segment(e.Directory({e.Short(0x0112, 1)}));
             // segment.size() - 8 is the TIFF size, so the link lands 10 bytes past the TIFF end.
             // The second builder makes the same layout, so the same link fits it.
             const std::uint32_t link = static_cast<std::uint32_t>(segment.size() - 8 + 10);
             ExifBuilder again(false);
             return again.Segment(again.Directory({again.Short(0x0112, 1)}, link));
         },
         nullptr},
        {"a directory chain that loops",
         [] {
             ExifBuilder e(false);
             const std::uint32_t first = e.Directory({e.Short(0x0112, 3)});
             // The directory names itself as the next one, so the walk never reaches a zero link.
             e.Link(first, first);
             return e.Segment(first);
         },
         "Too many nested directories"},
        {"eleven date fields",
         [] {
             ExifBuilder e(false);
             std::vector<Field> fields;
             // Eleven copies of one date tag, one more than the 10 the parser accepts.
             for (int k = 0; k < 11; ++k)
                 fields.push_back(e.Ascii(0x9004, "2000:01:01 00:00:00"));
             return e.Segment(e.Directory(fields));
         },
         "More than 10 date fields!  This is nuts"},
        {"a byte order that is neither",
         [] {
             ExifBuilder e(false);
             Bytes segment = e.Segment(e.Directory({}));
             // Byte 8 is the first byte of the byte-order mark, so "XI" matches neither "II" nor
             // "MM".
             segment[8] = 'X';
             return segment;
         },
         "Invalid Exif alignment marker."},
        {"a TIFF header without 42",
         [] {
             ExifBuilder e(true);
             Bytes segment = e.Segment(e.Directory({}));
             // In Motorola order 42 is 00 2A at TIFF bytes 2 and 3, which are segment bytes 10 and
             // 11, so this turns it into 41.
             segment[11] = 41;
             return segment;
         },
         "Invalid Exif start (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Cleared for each case, so back() is the message this case caused.
        Desk().Messages.clear();
        // The return value is ignored here. Only the warning is checked.
        Parse(c.Segment());
        if (!c.Warning) {
            EXPECT_TRUE(Desk().Messages.empty());
            continue;
        }
        ASSERT_FALSE(Desk().Messages.empty());
        EXPECT_EQ(Desk().Messages.back().Text, c.Warning);
        // Every parser warning uses this caption and the warning icon.
        EXPECT_EQ(Desk().Messages.back().Caption, "Process Exif Info");
        EXPECT_EQ(Desk().Messages.back().Style, MB_ICONWARNING);
    }

    // The loop is cut after 301 visits; what was gathered stays.
    ExifBuilder e(false);
    const std::uint32_t first = e.Directory({e.Short(0x0112, 3)});
    e.Link(first, first);
    Desk().Messages.clear();
    // A loop that is cut makes the parse return -1, yet shows one warning, not one per visit, and
    // keeps the orientation read on the first visit.
    EXPECT_EQ(Parse(e.Segment(first)), -1);
    EXPECT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(ExifInfo.Orientation, 3);

    // Without WarningFlag the same faults show nothing.
    Settings.WarningFlag = false;
    Desk().Messages.clear();
    // The orientation-9 case again, which warned above when the flag was set.
    Parse(cases[0].Segment());
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(ExifParserTest, SegmentsThatAreNotExifClearTheFlagSilently)
{
    Settings.WarningFlag = true;
    // The identifier an XMP APP1 starts with. The parser must tell it from "Exif\0\0" and stop
    // silently.
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    Bytes segment = {0, 0};
    segment.insert(segment.end(), xmp.begin(), xmp.end());
    segment.push_back(0);
    // The length fits in the low byte: 2 length bytes + 28 characters + the zero byte = 31.
    segment[1] = static_cast<std::uint8_t>(segment.size());
    // Three inputs that are not Exif: the XMP segment, an Exif segment cut off after its
    // byte-order mark, and a single byte.
    for (const Bytes& bytes : {segment, Bytes{0, 10, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}, Bytes{0}}) {
        EXPECT_EQ(Parse(bytes), -1);
        EXPECT_FALSE(JpegExifFlag);
    }
    // No message appears, even with WarningFlag on.
    EXPECT_TRUE(Desk().Messages.empty());
}

// The first APP1 segment of a JPEG file, marker included.
Bytes FirstApp1(const Bytes& file)
{
    // Starts past the 2-byte start-of-image marker and steps from marker to marker while a 0xFF
    // byte begins the next one and its marker and length fit in the file.
    for (std::size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF;) {
        // JPEG lengths are big-endian and count their own 2 bytes but not the marker, hence the
        // step of 2 + length.
        const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
        // The segment is returned from its marker on, clipped at the file's end if its length
        // overruns it.
        if (file[at + 1] == 0xE1)
            return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + 2 + length)));
        at += 2 + length;
    }
    // Empty when no APP1 comes before a non-marker byte or the end of the file.
    return {};
}

// --- The camera files of the corpus against exiftool -------------------------------------

// What exiftool reads from the Exif block of one file ("-" where it finds nothing).
struct ExiftoolRow {
    // One cell per column of exiftool's output. A cell holds "-" where exiftool found nothing.
    std::string Make, Model, DateTimeOriginal, ModifyDate, CreateDate;
    std::string ExposureTime, ShutterSpeedValue, FNumber, ApertureValue, MaxApertureValue;
    std::string Iso, ExposureIndex, FocalLength, Orientation;
};

// Runs exiftool once over the samples. Its numeric output (-n) already turns the APEX
// shutter speed and aperture values into seconds and F numbers.
std::map<std::string, ExiftoolRow> RunExiftool()
{
    std::map<std::string, ExiftoolRow> rows;
    // -T prints one tab-separated row per file in the order the tags are named, -n gives raw
    // numbers and -r recurses. Directory and FileName come first, so a row has 16 cells.
    const std::string command =
        "exiftool -q -q -T -n -r -ext jpg -ext jpeg -Directory -FileName -EXIF:Make -EXIF:Model "
        "-EXIF:DateTimeOriginal -EXIF:ModifyDate -EXIF:CreateDate -EXIF:ExposureTime -EXIF:ShutterSpeedValue "
        "-EXIF:FNumber -EXIF:ApertureValue -EXIF:MaxApertureValue -EXIF:ISO -EXIF:ExposureIndex "
        "-EXIF:FocalLength -EXIF:Orientation '" + ExifSamples + "' 2>/dev/null";
    // If exiftool cannot be started, the map stays empty and the test stops at its ASSERT with the
    // install hint.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return rows;
    std::string output;
    char chunk[4096];
    // All output is read before parsing, so pclose runs only once exiftool has finished writing.
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, got);
    pclose(pipe);
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::size_t from = 0;
        // Splits on tabs. The text after the last tab becomes the final cell, even when it is
        // empty.
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            cells.push_back(line.substr(from, tab - from));
        cells.push_back(line.substr(from));
        // Any line without exactly 16 cells is skipped.
        if (cells.size() != 16)
            continue;
        ExiftoolRow row{cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
                        cells[10], cells[11], cells[12], cells[13], cells[14], cells[15]};
        // Keyed by directory and file name, the form in which the corpus test builds its paths.
        rows[cells[0] + "/" + cells[1]] = row;
    }
    return rows;
}

std::string TextOrEmpty(const std::string& cell)
{
    // A "-" cell reads as empty text.
    std::string text = cell == "-" ? "" : cell;
    while (!text.empty() && text.back() == ' ')
        text.pop_back(); // exiftool drops trailing blanks of texts
    return text;
}

double NumberOrZero(const std::string& cell)
{
    // A "-" cell reads as 0. std::stod throws on any other cell that is not a number.
    return cell == "-" ? 0.0 : std::stod(cell);
}

void ExpectClose(double ours, double theirs, const char* what)
{
    // The tolerance is relative above 1 and absolute 1e-6 below it: 0.008 s must match within
    // 1e-6, and f/2.8 within 2.8e-6.
    EXPECT_NEAR(ours, theirs, 1e-6 * std::max(1.0, std::fabs(theirs))) << what;
}

TEST_F(ExifParserTest, CameraFilesOfTheCorpusMatchExiftool)
{
    // exiftool runs once for all files, not once per sample.
    const std::map<std::string, ExiftoolRow> rows = RunExiftool();
    ASSERT_FALSE(rows.empty()) << "exiftool did not run: install libimage-exiftool-perl (scripts/setup)";
    int compared = 0;
    for (const CorpusEntry& entry : ReadCorpusManifest()) {
        // Only camera samples are compared. Entries of class doc and bad are skipped, and the bad
        // ones are checked by the next test.
        if (entry.Path.rfind("exif-samples/jpg/", 0) != 0 || entry.Class == "doc" || entry.Class == "bad")
            continue;
        const std::string path = std::string(QOB_CORPUS_DIR) + "/" + entry.Path;
        auto found = rows.find(path);
        // Every listed sample must have an exiftool row, or the keys do not match.
        ASSERT_NE(found, rows.end()) << path;
        const ExiftoolRow& row = found->second;
        SCOPED_TRACE(entry.Path);

        // State from the previous file is cleared before each load.
        ResetExifState();
        LoadPicture(path);
        const ExifInfoRecord& info = ExifInfo;
        // The texts are kept as the camera wrote them; exiftool drops their trailing blanks.
        EXPECT_EQ(TextOrEmpty(info.CameraMake), TextOrEmpty(row.Make));
        EXPECT_EQ(TextOrEmpty(info.CameraModel), TextOrEmpty(row.Model));
        // The date the picture was taken, else the change date, else the digitising date.
        std::string date = TextOrEmpty(row.DateTimeOriginal);
        if (date.empty())
            date = TextOrEmpty(row.ModifyDate);
        // With no date, or text that does not start with a digit, CreateDate is used when exiftool
        // has one.
        if (date.empty() || !std::isdigit(static_cast<unsigned char>(date[0])))
            date = row.CreateDate == "-" ? date : TextOrEmpty(row.CreateDate);
        // Only the first 19 characters are compared, the length of "YYYY:MM:DD HH:MM:SS".
        EXPECT_EQ(info.DateTime, date.substr(0, 19));
        // Falls back to the shutter speed value, which -n already gives in seconds.
        ExpectClose(info.ExposureTime,
                    NumberOrZero(row.ExposureTime != "-" ? row.ExposureTime : row.ShutterSpeedValue), "exposure");
        // The F number is preferred, then the aperture value, then the largest aperture.
        const std::string& aperture = row.FNumber != "-" ? row.FNumber
                                      : row.ApertureValue != "-" ? row.ApertureValue
                                                                 : row.MaxApertureValue;
        ExpectClose(info.ApertureFNumber, NumberOrZero(aperture), "F number");
        // A stored ISO below 50 is a camera's code for 200 times as much.
        int iso = static_cast<int>(NumberOrZero(row.Iso));
        if (iso < 50)
            iso *= 200;
        // The exposure index is used only when no ISO is left after the rule above.
        if (iso == 0)
            iso = static_cast<int>(NumberOrZero(row.ExposureIndex));
        EXPECT_EQ(info.ISOequivalent, iso);
        ExpectClose(info.FocalLength, NumberOrZero(row.FocalLength), "focal length");
        EXPECT_EQ(info.Orientation, static_cast<int>(NumberOrZero(row.Orientation)));
        ++compared;
    }
    // At least 60 files must be compared, so an empty or mismatched manifest cannot pass.
    EXPECT_GE(compared, 60);
}

TEST_F(ExifParserTest, BrokenCameraFilesAreRefusedWithoutACrash)
{
    Settings.WarningFlag = true;
    int broken = 0;
    for (const CorpusEntry& entry : ReadCorpusManifest()) {
        // Only the bad files under invalid/ are loaded here.
        if (entry.Path.rfind("exif-samples/jpg/invalid/", 0) != 0 || entry.Class != "bad")
            continue;
        SCOPED_TRACE(entry.Path);
        Desk().Messages.clear();
        ResetExifState();
        // The picture may load or not; the camera data never crashes, hangs or fails it.
        LoadPicture(std::string(QOB_CORPUS_DIR) + "/" + entry.Path);
        bool exifWarning = false;
        for (const auto& message : Desk().Messages)
            exifWarning = exifWarning || message.Caption == "Process Exif Info";
        // Each broken file either warned under the parser's caption or was left without Exif.
        EXPECT_TRUE(exifWarning || !JpegExifFlag);
        ++broken;
    }
    // The manifest holds exactly seven such files.
    EXPECT_EQ(broken, 7);

    // Camera segments cut short anywhere (their length field made to agree) parse within
    // what is left.
    for (const char* name : {"Canon_40D.jpg", "exif-org/fujifilm-dx10.jpg", "Nikon_D70.jpg"}) {
        const Bytes segment = FirstApp1(ReadFileBytes(ExifSamples + "/" + name));
        ASSERT_GT(segment.size(), 100u) << name;
        // Cuts start at 18 bytes, which keeps the 2-byte marker, the length, "Exif\0\0" and the
        // 8-byte header, and step by 7 to reach many positions in each segment.
        for (std::size_t cut = 18; cut < segment.size(); cut += 7) {
            // The marker is dropped so the part begins at its length field, as ParseExifBlock
            // takes it.
            Bytes part(segment.begin() + 2, segment.begin() + static_cast<std::ptrdiff_t>(cut));
            // The length field is set to the part's size, so only the cut bounds the walk.
            part[0] = static_cast<std::uint8_t>(part.size() >> 8);
            part[1] = static_cast<std::uint8_t>(part.size());
            ExifInfo = ExifInfoRecord{};
            ParseExifBlock(nullptr, part);
            // Whatever was read stays within 31 characters for the make and 19 for the date.
            EXPECT_LE(ExifInfo.CameraMake.size(), 31u);
            EXPECT_LE(ExifInfo.DateTime.size(), 19u);
        }
    }
}

// --- The kept block in saved files ---------------------------------------------------------

const std::string CameraFile = ExifSamples + "/Canon_40D.jpg";

TEST_F(ExifParserTest, SavedJpegCarriesTheSourcesApp1AfterStartOfImageOnlyWhenAsked)
{
    // The file's first APP1, marker included, as FirstApp1 returns it.
    const Bytes source = FirstApp1(ReadFileBytes(CameraFile));
    ASSERT_GT(source.size(), 100u);
    ASSERT_GE(LoadPicture(CameraFile), 0);
    // The kept block is byte for byte the file's first APP1, marker included.
    EXPECT_EQ(KeptExifBlock, source);
    EXPECT_EQ(ExifInfo.CameraModel, "Canon EOS 40D");

    Settings.SaveExifHeaderToFile = true;
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("with.jpg"), "JPG Viewer", false), 0);
    const Bytes with = ReadFileBytes(TempPath("with.jpg"));
    ASSERT_GT(with.size(), source.size() + 2);
    // The block is written right after the 2-byte start-of-image marker.
    EXPECT_TRUE(std::equal(source.begin(), source.end(), with.begin() + 2));

    Settings.SaveExifHeaderToFile = false;
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("without.jpg"), "JPG Viewer", false), 0);
    // With the setting off, no APP1 is written at all.
    EXPECT_TRUE(FirstApp1(ReadFileBytes(TempPath("without.jpg"))).empty());

    // A file with an XMP packet in an APP1 segment before its Exif one: the Exif segment is
    // the one kept and written.
    Settings.SaveExifHeaderToFile = true;
    const Bytes file = ReadFileBytes(ExifSamples + "/xmp/no_exif.jpg");
    ASSERT_GE(LoadPicture(ExifSamples + "/xmp/no_exif.jpg"), 0);
    // The flag is set because an Exif segment follows the XMP one.
    ASSERT_TRUE(JpegExifFlag);
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("xmp-first.jpg"), "JPG Viewer", false), 0);
    const Bytes kept = FirstApp1(ReadFileBytes(TempPath("xmp-first.jpg")));
    ASSERT_GT(kept.size(), 10u);
    // Bytes 4..9 come after the marker and length, so they are the Exif identifier. The
    // std::string of length 6 keeps its two zero bytes.
    EXPECT_EQ(std::string(kept.begin() + 4, kept.begin() + 10), std::string("Exif\0\0", 6));
    // The written block appears verbatim in the source file.
    EXPECT_NE(std::search(file.begin(), file.end(), kept.begin(), kept.end()), file.end());

    // A file whose only APP1 is XMP keeps nothing to write.
    Bytes xmpOnly = ReadFileBytes(ExifSamples + "/orientation/landscape_1.jpg");
    const Bytes exifOfIt = FirstApp1(xmpOnly);
    // Finds the file's Exif APP1 and removes it below.
    const auto where = std::search(xmpOnly.begin(), xmpOnly.end(), exifOfIt.begin(), exifOfIt.end());
    ASSERT_NE(where, xmpOnly.end());
    xmpOnly.erase(where, where + static_cast<std::ptrdiff_t>(exifOfIt.size()));
    const std::string packet = "http://ns.adobe.com/xap/1.0/";
    // Length 31: 2 length bytes + 28 characters + the zero byte, which fits in the low byte.
    Bytes app1 = {0xFF, 0xE1, 0, static_cast<std::uint8_t>(packet.size() + 3)};
    app1.insert(app1.end(), packet.begin(), packet.end());
    app1.push_back(0);
    // Placed right after the start-of-image marker, so it is the only APP1 in the file.
    xmpOnly.insert(xmpOnly.begin() + 2, app1.begin(), app1.end());
    ASSERT_GE(LoadPicture(WriteTempFile("xmp-only.jpg", xmpOnly)), 0);
    // With only XMP in APP1, the flag stays cleared and nothing is kept to write.
    EXPECT_FALSE(JpegExifFlag);
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("xmp.jpg"), "JPG Viewer", false), 0);
    EXPECT_TRUE(FirstApp1(ReadFileBytes(TempPath("xmp.jpg"))).empty());
}

TEST_F(ExifParserTest, CommandLineSaveExifWritesTheBlock)
{
    const Bytes source = FirstApp1(ReadFileBytes(CameraFile));
    for (const bool saveExif : {true, false}) {
        const std::string out = TempPath(saveExif ? "cli-with.jpg" : "cli-without.jpg");
        // Paths are quoted for the shell. The program's output is discarded, so only its exit
        // status and file are checked.
        std::string command = std::string(QOB_BINARY) + " '" + CameraFile + "'" + (saveExif ? " /SaveExif" : "") +
                              " '/SaveFile=" + out + "' /Exit=0 >/dev/null 2>&1";
        // DISPLAY and WAYLAND_DISPLAY are removed so the binary runs without a display. It must
        // exit with 0, as /Exit=0 asks.
        ASSERT_EQ(std::system(("env -u DISPLAY -u WAYLAND_DISPLAY " + command).c_str()), 0);
        const Bytes saved = ReadFileBytes(out);
        ASSERT_GT(saved.size(), 4u);
        if (saveExif) {
            ASSERT_GT(saved.size(), source.size() + 2);
            // The command line gives the same layout as WriteJpeg: the source's APP1 right after
            // the start-of-image marker.
            EXPECT_TRUE(std::equal(source.begin(), source.end(), saved.begin() + 2));
        } else {
            EXPECT_TRUE(FirstApp1(saved).empty());
        }
    }
}

} // namespace
