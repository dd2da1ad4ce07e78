// Feeds bytes to the file-manager link's readers: as a zbar.dat (checked, parsed, and read
// from a file the way the poll reads it) and as a QOB.DAT text. A path taken from a record
// is shorter than 480 bytes and has no zero inside; a record made from what was parsed is
// valid again; the rectangle read from QOB.DAT is on the screen after clamping.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "zaap/zaap_link.h"
#include "zaap/zbar_record.h"

namespace {

void NoPause(int) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t count = std::min(size, ZbarMaxBytes);
    const ZbarCheck check = CheckZbarRecord(data, count);
    if (check == ZbarCheck::Valid) {
        const ZbarRecord record = ParseZbarRecord(data, count);
        if (record.PathTaken) {
            if (record.Path.size() >= ZbarMaxPath || record.Path.find('\0') != std::string::npos)
                __builtin_trap();
            const auto again = MakeZbarRecord(record.Sequence, record.Window, record.Status, record.Kind, record.Path);
            if (CheckZbarRecord(again.data(), again.size()) != ZbarCheck::Valid)
                __builtin_trap();
        }
    } else if (count >= ZbarMinBytes) {
        ParseZbarRecord(data, count); // parsing never depends on the checks
    }

    ZaapRetryPause = NoPause;
    ZaapState = ZaapStateRecord{};
    const ZbarRecord record = ReadZbarRecord(MemoryFileDescriptor(data, size));
    if ((ZaapState.Status == 'Z') == (check == ZbarCheck::Valid && record.PathTaken))
        __builtin_trap();

    ZBarRectangle rect;
    ParseQobDat(std::string(reinterpret_cast<const char*>(data), size), rect);
    ClampZBarRectangle(rect, 1024, 768);
    if (rect.Left < 0 || rect.Left > 1023 || rect.Top < 0 || rect.Top > 767 || rect.Width < 10 || rect.Height < 10)
        __builtin_trap();
    return 0;
}
