/*
 * Writes and reads the text header of a thumbnail database. TnsHeaderText lays out SheetLayout's
 * grid and the paths of the sheet's files, one item per line. ReadTnsHeader reads that layout back
 * through TokenReader from FileBuffer's read position, staging values so a failed parse leaves
 * SheetLayout untouched. It rebuilds the FileList from the names and leaves the read position on
 * the JPEG stream. After the picture is decoded, ApplyTnsPicture makes it sheet 0 at its decoded
 * size, which is what SheetCellIndex and TnsHeaderText then count from.
 */
#include "collections/tns_database.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string_view>

#include "collections/file_list.h"
#include "collections/thumbnails.h"
#include "core/load_pipeline.h"
#include "core/messages.h"
#include "core/text.h"

namespace {

constexpr const char* Caption = "Read ThumbNail Database";

bool IsSeparator(std::uint8_t c)
{
    // Only tabs and line feeds split tokens, so spaces stay inside them: "QOB Database", "Dir=bla
    // bla" and names with spaces each read as one token.
    return c == '\t' || c == '\n';
}

// Reads the header's tokens, never past the end of the file.
class TokenReader {
public:
    // `end` is the FileEnd offset; every read stops there, however the header is cut short.
    TokenReader(const std::uint8_t* data, std::size_t position, std::size_t end)
        : data_(data), position_(position), end_(end)
    {
    }
    // Counts every byte left, separators included, so the length checks before each token are only
    // a lower bound on its size.
    std::size_t Remaining() const { return end_ - position_; }
    std::size_t Position() const { return position_; }
    // The next token; false when the file ends first.
    bool Next(std::string_view& token)
    {
        while (position_ < end_ && IsSeparator(data_[position_]))
            ++position_;
        if (position_ >= end_)
            return false;
        const std::size_t start = position_;
        while (position_ < end_ && !IsSeparator(data_[position_]))
            ++position_;
        token = std::string_view(reinterpret_cast<const char*>(data_ + start), position_ - start);
        return true;
    }
    void SkipSeparators()
    {
        while (position_ < end_ && IsSeparator(data_[position_]))
            ++position_;
    }

private:
    const std::uint8_t* data_;
    std::size_t position_;
    std::size_t end_;
};

// The number after a key as atoi reads it, held to the range of the layout's fields.
long NumberAfter(std::string_view token, std::size_t keyLength)
{
    // At most 24 characters after the key are read. Values are clamped: "Rows=70000" gives 65535,
    // "Rows=abc" gives 0 and "Rows=-5" gives -1.
    const std::string digits(token.substr(keyLength, 24));
    errno = 0;
    const long value = std::strtol(digits.c_str(), nullptr, 10);
    return std::clamp(value, -1L, 65535L);
}

std::string Folder(const std::string& path)
{
    // Keeps the trailing '/', so a name can be appended directly; a path without '/' gives an
    // empty folder.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::string TnsHeaderText()
{
    const SheetLayoutRecord& l = SheetLayout;
    std::vector<std::size_t> cells = SheetCells;
    // A sheet loaded from a database has no SheetCells, so its files are taken as the consecutive
    // range of sheet SheetNumber, cut at the end of the list.
    if (cells.empty()) {
        const std::size_t per = static_cast<std::size_t>(l.Columns) * l.Rows;
        const std::size_t first = static_cast<std::size_t>(std::max(SheetNumber, 0)) * per;
        const std::size_t end = std::min(first + per, FileList.Entries.size());
        for (std::size_t k = first; k < end; ++k)
            cells.push_back(k);
    }
    std::string text = "QOB Database\n";
    text += FormatText("Rows=%d\nColumns=%d\nHorMargin=%d\nVertMargin=%d\nThumbWidth=%d\nThumbHeight=%d\n", l.Rows,
                       l.Columns, l.HorMargin, l.VertMargin, l.ThumbWidth, l.ThumbHeight);
    // The Dir value is fixed text that ReadTnsHeader checks only by its key.
    text += FormatText("FileListFlag=%c\nDir=bla bla\nFiles=%d\n", ListMode ? 'T' : 'F', static_cast<int>(cells.size()));
    for (std::size_t index : cells) {
        // An index past the list still writes an empty line, so the number of name lines always
        // matches Files.
        if (index < FileList.Entries.size())
            text += FileListPath(index);
        text += '\n';
    }
    text += "End QOB Database\n";
    return text;
}

int ReadTnsHeader(WindowHandle window, const std::string& path)
{
    // Cleared first, so every failure below leaves the FileList empty.
    FileList.Entries.clear();
    ResetFileListPosition();
    SheetCells.clear();

    TokenReader reader(FileBuffer.Data(), FileBuffer.ReadPos, FileBuffer.FileEnd);
    const std::string tooShort = FormatText("File: %s is too short for ThumbNail Database header", path.c_str());
    const std::string badHeader = FormatText("Can't read Database Header in File: %s", path.c_str());
    std::string problem;
    std::string_view token;
    if (reader.Remaining() < 12 || !reader.Next(token)) {
        problem = tooShort;
    } else if (!StartsWithNoCase(token, "QOB Database")) {
        problem = badHeader;
    }

    struct Field {
        const char* Key;
        std::size_t MinimumLeft;
        const char* Message;
        std::uint16_t* Value;
    };
    // Staged from the current layout and committed only after the end marker is read, so a header
    // that fails leaves SheetLayout unchanged.
    std::uint16_t rows = SheetLayout.Rows, columns = SheetLayout.Columns, hor = SheetLayout.HorMargin,
                  vert = SheetLayout.VertMargin, thumbWidth = SheetLayout.ThumbWidth,
                  thumbHeight = SheetLayout.ThumbHeight;
    // MinimumLeft is the key's length plus one, e.g. 6 for "Rows=", so at least one byte past the
    // key must remain.
    const Field fields[] = {
        {"Rows=", 6, "Can't read Number of Rows in File: %s", &rows},
        {"Columns=", 9, "Can't read Number of Columns in File: %s", &columns},
        {"HorMargin=", 11, "Can't read Horizontal Margin in File: %s", &hor},
        {"VertMargin=", 12, "Can't read Vertical Margin in File: %s", &vert},
        {"ThumbWidth=", 12, "Can't read Thumb Nail Width in File: %s", &thumbWidth},
        {"ThumbHeight=", 13, "Can't read Thumb Nail Height in File: %s", &thumbHeight},
        {"FileListFlag=", 14, "Can't read File List Flag in File: %s", nullptr},
        {"Dir=", 4, "Can't read Directory in File: %s", nullptr},
    };
    for (const Field& field : fields) {
        // A missing or wrong field is recorded and parsing goes on, so only the last problem found
        // is reported.
        if (reader.Remaining() < field.MinimumLeft || !reader.Next(token)) {
            problem = tooShort;
            continue;
        }
        const std::string_view key(field.Key);
        if (!StartsWithNoCase(token, key)) {
            problem = FormatText(field.Message, path.c_str());
            continue;
        }
        // FileListFlag and Dir are checked only for their key; their values are not used.
        if (field.Value) {
            const long value = NumberAfter(token, key.size());
            *field.Value = static_cast<std::uint16_t>(value < 0 ? 0 : value);
        }
    }
    long files = 0;
    if (reader.Remaining() < 7 || !reader.Next(token)) {
        problem = tooShort;
    } else if (!StartsWithNoCase(token, "Files=")) {
        problem = FormatText("Can't read number of files in File: %s", path.c_str());
    } else {
        files = NumberAfter(token, 6);
        // Negative counts and counts above MaxFileListEntries are rejected before any name is
        // read.
        if (files < 0 || files > static_cast<long>(MaxFileListEntries))
            problem = FormatText("Can't read number of files in File: %s", path.c_str());
    }
    if (!problem.empty()) {
        ShowWarning(window, problem, Caption);
        return -1;
    }

    const std::string folder = Folder(path);
    auto fail = [&](const std::string& message) {
        FileList.Entries.clear();
        ShowWarning(window, message, Caption);
        return -1;
    };
    for (long k = 0; k < files; ++k) {
        if (!reader.Next(token))
            return fail(tooShort);
        if (token.size() > MaxTnsNameLength)
            return fail(badHeader);
        try {
            FileEntry entry;
            // A name starting with '/' is kept as given; any other is placed in the database's
            // folder when the path has one.
            entry.Name = token.front() == '/' || folder.empty() ? std::string(token) : folder + std::string(token);
            FileList.Entries.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            return fail(FormatText("Not enough memory for line %d in list file: %s", static_cast<int>(k),
                                   path.c_str()));
        }
    }
    if (!reader.Next(token))
        return fail(tooShort);
    // Only the first 13 characters of the end marker are compared, case-insensitively.
    if (!StartsWithNoCase(token, "End QOB Datab"))
        return fail(badHeader);
    // A JPEG stream begins with byte 0xFF, so skipping tabs and line feeds leaves the position on
    // its first byte.
    reader.SkipSeparators();

    SheetLayout.Rows = rows;
    SheetLayout.Columns = columns;
    SheetLayout.HorMargin = hor;
    SheetLayout.VertMargin = vert;
    SheetLayout.ThumbWidth = thumbWidth;
    SheetLayout.ThumbHeight = thumbHeight;
    FileBuffer.ReadPos = reader.Position();
    return 0;
}

void ApplyTnsPicture()
{
    // Sheet 0 makes SheetCellIndex and TnsHeaderText start counting at the first of the database's
    // own files.
    SheetNumber = 0;
    SheetLayout.SheetWidth = CurrentImage.Width;
    SheetLayout.SheetHeight = CurrentImage.Height;
}
