#include "core/save_pipeline.h"

#include "core/current_image.h"
#include "core/text.h"
#include "formats/format_table.h"

std::uint32_t SaveKind = 4;

int WriteCurrentImage(WindowHandle window, const std::string& path)
{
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
