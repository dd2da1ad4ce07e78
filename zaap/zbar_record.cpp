/*
 * Turns the zbar.dat record and the QOB.DAT text into fields and back. CheckZbarRecord decides
 * whether the bytes read form a whole record by comparing the two copies of the sequence number
 * and then the checksum. ParseZbarRecord then takes the fields from those bytes, and
 * MakeZbarRecord builds the same layout. ParseQobDat, ClampZBarRectangle and FormatQobDat read,
 * bound and write the rectangle.
 */
#include "zaap/zbar_record.h"

#include <cstdlib>
#include <cstring>

namespace {

std::uint16_t Read16(const std::uint8_t* p)
{
    // Low byte first: bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// atoi: optional blanks and sign, then digits; saturates instead of overflowing.
int ToInteger(const std::string& token)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+'))
        negative = token[i++] == '-';
    long long value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = value * 10 + (token[i] - '0');
        // Capping at each digit keeps value*10 within long long and the result within int:
        // "999999999999" gives 100000000.
        if (value > 100000000)
            value = 100000000;
    }
    // A token with no leading digits, such as "-" or "x", gives 0.
    return static_cast<int>(negative ? -value : value);
}

} // namespace

std::uint16_t ZbarChecksum(const std::uint8_t* bytes, std::size_t count)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint16_t>(static_cast<std::uint16_t>((sum << 1) | (sum >> 15)) + bytes[i]);
    return sum;
}

ZbarCheck CheckZbarRecord(const std::uint8_t* bytes, std::size_t count)
{
    if (count < ZbarMinBytes)
        return ZbarCheck::Short;
    // A record is rejected before its checksum is looked at when the two sequence copies disagree,
    // as when it is read while being rewritten.
    if (Read16(bytes) != Read16(bytes + count - 2))
        return ZbarCheck::SequenceError;
    // The checksum covers bytes 0 .. count-5 and is stored at count-4.
    if (ZbarChecksum(bytes, count - 4) != Read16(bytes + count - 4))
        return ZbarCheck::ChecksumError;
    return ZbarCheck::Valid;
}

ZbarRecord ParseZbarRecord(const std::uint8_t* bytes, std::size_t count)
{
    ZbarRecord record;
    if (count < ZbarMinBytes)
        return record;
    record.Sequence = Read16(bytes);
    record.Window = static_cast<std::uint32_t>(bytes[2]) | (static_cast<std::uint32_t>(bytes[3]) << 8) |
                    (static_cast<std::uint32_t>(bytes[4]) << 16) | (static_cast<std::uint32_t>(bytes[5]) << 24);
    record.Status = static_cast<char>(bytes[8]);
    record.Kind = static_cast<char>(bytes[10]);
    const std::uint8_t* path = bytes + 11;
    // With count at least ZbarMinBytes (18), room is at least 3, so memchr stays inside the
    // buffer.
    const std::size_t room = count - 4 - 11; // the path field ends where the checksum starts
    const void* end = std::memchr(path, 0, room);
    if (end != nullptr) {
        const std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - path);
        // With no zero byte, or a path of 480 bytes or more, PathTaken stays false and Path stays
        // empty, while the other fields are still set.
        if (length < ZbarMaxPath) {
            record.PathTaken = true;
            record.Path.assign(reinterpret_cast<const char*>(path), length);
        }
    }
    return record;
}

std::vector<std::uint8_t> MakeZbarRecord(std::uint16_t sequence, std::uint32_t window, char status, char kind,
                                         const std::string& path)
{
    std::vector<std::uint8_t> out;
    Put16(out, sequence);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(window >> shift));
    out.push_back(0);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(status));
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(kind));
    out.insert(out.end(), path.begin(), path.end());
    out.push_back(0);
    // An empty path gives 12 bytes, padded to 14, plus the 4 trailing bytes makes the 18-byte
    // minimum.
    while (out.size() + 4 < ZbarMinBytes) // the shortest record has room for three path bytes
        out.push_back(0);
    // Everything written so far, bytes 0 .. n-5, goes into the checksum; the sequence copy follows
    // it.
    Put16(out, ZbarChecksum(out.data(), out.size()));
    Put16(out, sequence);
    return out;
}

bool ParseQobDat(const std::string& text, ZBarRectangle& rect)
{
    // Only the first 100 bytes are scanned, and tokens after the fourth are ignored.
    const std::string head = text.substr(0, 100);
    int values[4] = {};
    int found = 0;
    std::size_t i = 0;
    while (found < 4) {
        while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n'))
            ++i;
        if (i >= head.size())
            break;
        std::size_t end = i;
        while (end < head.size() && head[end] != ' ' && head[end] != '\t' && head[end] != '\n')
            ++end;
        // A token like "12px" counts as 12.
        values[found++] = ToInteger(head.substr(i, end - i));
        i = end;
    }
    if (found < 4)
        return false;
    rect = {values[0], values[1], values[2], values[3]};
    return true;
}

void ClampZBarRectangle(ZBarRectangle& rect, int screenWidth, int screenHeight)
{
    // A Left of 5000 on a 1920-wide screen becomes 1919; width and height get no upper bound.
    if (rect.Left > screenWidth - 1)
        rect.Left = screenWidth - 1;
    if (rect.Left < 0)
        rect.Left = 0;
    if (rect.Top > screenHeight - 1)
        rect.Top = screenHeight - 1;
    if (rect.Top < 0)
        rect.Top = 0;
    if (rect.Width < 10)
        rect.Width = 10;
    if (rect.Height < 10)
        rect.Height = 10;
}

std::string FormatQobDat(const ZBarRectangle& rect)
{
    return std::to_string(rect.Left) + " " + std::to_string(rect.Top) + " " + std::to_string(rect.Width) + " " +
           std::to_string(rect.Height);
}
