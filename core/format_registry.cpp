/*
 * Keeps one optional reader and one optional writer per file kind in two 16-slot tables, filled by
 * registration and looked up by kind number. Kinds of 16 or more are ignored on registration and
 * give null on lookup. TitleBitsPerPixel uses the current picture's reader to choose the depth
 * shown in the title.
 */
#include "core/format_registry.h"

#include <array>
#include <optional>

#include "core/current_image.h"

namespace {

// FileKind and SaveKind numbers run from 0 to 12.
constexpr std::size_t KindCount = 16;

std::array<std::optional<FormatReader>, KindCount>& Readers()
{
    // A function-local static is built on first use, so registration works even when called during
    // start-up.
    static std::array<std::optional<FormatReader>, KindCount> readers;
    return readers;
}

std::array<std::optional<FormatWriter>, KindCount>& Writers()
{
    static std::array<std::optional<FormatWriter>, KindCount> writers;
    return writers;
}

} // namespace

void RegisterReader(std::uint32_t kind, const FormatReader& reader)
{
    // Registering a kind again replaces its earlier reader.
    if (kind < KindCount)
        Readers()[kind] = reader;
}

void RegisterWriter(std::uint32_t kind, const FormatWriter& writer)
{
    if (kind < KindCount)
        Writers()[kind] = writer;
}

const FormatReader* ReaderForKind(std::uint32_t kind)
{
    if (kind >= KindCount || !Readers()[kind])
        return nullptr;
    // The pointer is into the table slot, so a later registration of the same kind changes what it
    // points at.
    return &*Readers()[kind];
}

const FormatWriter* WriterForKind(std::uint32_t kind)
{
    if (kind >= KindCount || !Writers()[kind])
        return nullptr;
    return &*Writers()[kind];
}

unsigned TitleBitsPerPixel()
{
    const FormatReader* reader = ReaderForKind(CurrentImage.FileKind);
    // A reader's TitleBitsPerPixel of 0 means the title shows the picture's held depth, such as 24
    // after promotion.
    return reader && reader->TitleBitsPerPixel != 0 ? reader->TitleBitsPerPixel : CurrentImage.BitsPerPixel;
}
