/*
 * Keeps a fixed number of picture snapshots for undo and redo. A snapshot copies the CurrentImage
 * rows and header into the next slot, either read from the image now (TakeSnapshot) or built from
 * pixels a caller already holds and a state noted before a change (NotePictureBeforeChange, then
 * AdoptSnapshot). UndoPosition points at the slot last restored or last filled; Undo and Redo move
 * it, and RestoreSnapshot copies that slot back. TakeBeforeUndo makes the first Undo after a new
 * snapshot save the present picture, so that Redo can return to it.
 */
#include "core/undo.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>


UndoStoreRecord UndoStore;

namespace {

void ReleaseSlot(UndoSlot& slot)
{
    // Replacing the slot with a default one drops its pixels and header.
    slot = UndoSlot{};
}

// Puts the picture of slot UndoPosition back. Returns 1 when the position is outside the
// store (it is pulled back in), -1 when the pixel memory could not be allocated.
int RestoreSnapshot(WindowHandle window)
{
    UndoStoreRecord& store = UndoStore;
    // A Redo past the newest slot or an Undo before the oldest only clamps the position; with no
    // snapshots at all the first case sets it to -1.
    if (store.UndoPosition >= store.SnapshotCount) {
        store.UndoPosition = store.SnapshotCount - 1;
        return 1; // nothing to redo
    }
    if (store.UndoPosition < 0) {
        store.UndoPosition = 0;
        return 1; // nothing older
    }
    const UndoSlot& slot = store.Slots[store.UndoPosition];
    if (!slot.Pixels || !slot.Header)
        return 1;

    CurrentImageRecord& image = CurrentImage;
    // The present picture is held aside until the new memory is there, so a failed
    // allocation keeps it.
    const std::uint16_t width = image.Width, height = image.Height, depth = image.BitsPerPixel;
    const std::uint64_t oldSize = image.DibBitsSize;
    PixelBlock oldBits = std::move(image.DibBits);
    std::unique_ptr<std::uint8_t[]> oldHeader = std::move(image.DibHeader);
    image.Width = slot.Width;
    image.Height = slot.Height;
    image.BitsPerPixel = slot.BitsPerPixel;
    // The slot's dimensions are put into the image before AllocateDib; on failure every field held
    // aside above is put back, so the picture stays as it was.
    if (AllocateDib(window, "undo()") < 0) {
        image.Width = width;
        image.Height = height;
        image.BitsPerPixel = depth;
        image.DibBits = std::move(oldBits);
        image.DibBitsSize = oldSize;
        image.DibHeader = std::move(oldHeader);
        return -1;
    }
    oldBits.reset();
    std::memcpy(image.DibBits.get(), slot.Pixels.get(), static_cast<std::size_t>(slot.PixelBytes));
    std::memcpy(image.DibHeader.get(), slot.Header.get(), DibHeaderSize);
    return 0;
}

} // namespace

// Empties every slot and arms TakeBeforeUndo, so the first Undo saves the present picture before
// stepping back.
void ResetUndoStore()
{
    for (UndoSlot& slot : UndoStore.Slots)
        ReleaseSlot(slot);
    UndoStore.UndoPosition = -1;
    UndoStore.SnapshotCount = 0;
    UndoStore.TakeBeforeUndo = true;
}

namespace {

// The slot the next snapshot goes into, emptied; when the store is full the oldest slot
// goes and the others move down one place first.
UndoSlot& NextSnapshotSlot()
{
    UndoStoreRecord& store = UndoStore;
    // A full store of N slots: slot 0 is dropped and slots 1..N-1 move to 0..N-2, so the new
    // snapshot goes into N-1 and a position of 3 becomes 2, still pointing at the same picture.
    if (store.SnapshotCount == UndoSlotCount) {
        for (int k = 1; k < UndoSlotCount; ++k)
            store.Slots[k - 1] = std::move(store.Slots[k]);
        ReleaseSlot(store.Slots[UndoSlotCount - 1]);
        --store.SnapshotCount;
        if (store.UndoPosition > -1)
            --store.UndoPosition;
    }
    // Every new snapshot makes the next Undo save the present picture first.
    store.TakeBeforeUndo = true;
    UndoSlot& slot = store.Slots[store.SnapshotCount];
    ReleaseSlot(slot);
    return slot;
}

void FillSnapshotSlot(UndoSlot& slot, std::uint16_t width, std::uint16_t height, std::uint16_t bitsPerPixel,
                      PixelBlock pixels, std::uint64_t bytes, std::unique_ptr<std::uint8_t[]> header)
{
    UndoStoreRecord& store = UndoStore;
    slot.Width = width;
    slot.Height = height;
    slot.BitsPerPixel = bitsPerPixel;
    slot.Pixels = std::move(pixels);
    slot.PixelBytes = bytes;
    slot.Header = std::move(header);
    // The newest snapshot becomes the current position, so a following Undo steps to the one
    // before it.
    store.UndoPosition = store.SnapshotCount;
    ++store.SnapshotCount;
}

} // namespace

int TakeSnapshot(WindowHandle)
{
    const CurrentImageRecord& image = CurrentImage;
    // Pictures marked OneBytePerPixel are not snapshotted.
    if (!image.DibBits || !image.DibHeader || image.OneBytePerPixel)
        return -1;

    UndoSlot& slot = NextSnapshotSlot();
    // Only whole rows count: a height of 100 with a stride of 300 bytes keeps 30000 bytes, and a
    // size above the live memory is refused.
    const std::uint64_t bytes = std::uint64_t{image.Height} * DibStride(image.Width, image.BitsPerPixel);
    if (bytes == 0 || bytes > image.DibBitsSize)
        return -1;
    // Only the rows are kept; the margin of the live picture is given back when restored.
    PixelBlock pixels(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(bytes))));
    std::unique_ptr<std::uint8_t[]> header(new (std::nothrow) std::uint8_t[DibHeaderSize]);
    if (!pixels || !header)
        return -1;
    std::memcpy(pixels.get(), image.DibBits.get(), static_cast<std::size_t>(bytes));
    std::memcpy(header.get(), image.DibHeader.get(), DibHeaderSize);
    FillSnapshotSlot(slot, image.Width, image.Height, image.BitsPerPixel, std::move(pixels), bytes,
                     std::move(header));
    return 0;
}

// Called before an operation that replaces the pixel memory, so that the old block can be kept as
// a snapshot by AdoptSnapshot; a failed header copy leaves Header empty, and AdoptSnapshot then
// refuses.
PictureBeforeChange NotePictureBeforeChange()
{
    const CurrentImageRecord& image = CurrentImage;
    PictureBeforeChange before;
    before.Width = image.Width;
    before.Height = image.Height;
    before.BitsPerPixel = image.BitsPerPixel;
    before.OneBytePerPixel = image.OneBytePerPixel;
    before.PixelMemorySize = image.DibBitsSize;
    if (image.DibHeader) {
        before.Header.reset(new (std::nothrow) std::uint8_t[DibHeaderSize]);
        if (before.Header)
            std::memcpy(before.Header.get(), image.DibHeader.get(), DibHeaderSize);
    }
    return before;
}

// Takes ownership of `pixels`: they are moved into the slot without a copy and sized from the
// noted dimensions, and on any refusal they are dropped.
int AdoptSnapshot(const PictureBeforeChange& before, PixelBlock pixels)
{
    if (!pixels || !before.Header || before.OneBytePerPixel)
        return -1;
    UndoSlot& slot = NextSnapshotSlot();
    const std::uint64_t bytes = std::uint64_t{before.Height} * DibStride(before.Width, before.BitsPerPixel);
    if (bytes == 0 || bytes > before.PixelMemorySize)
        return -1;
    std::unique_ptr<std::uint8_t[]> header(new (std::nothrow) std::uint8_t[DibHeaderSize]);
    if (!header)
        return -1;
    std::memcpy(header.get(), before.Header.get(), DibHeaderSize);
    FillSnapshotSlot(slot, before.Width, before.Height, before.BitsPerPixel, std::move(pixels), bytes,
                     std::move(header));
    return 0;
}

int Undo(WindowHandle window)
{
    UndoStoreRecord& store = UndoStore;
    // With snapshots in slots 0 and 1 at position 1, Undo saves the present picture into slot 2
    // and restores slot 1; Redo then moves to 2 and brings the present picture back.
    if (store.TakeBeforeUndo) {
        TakeSnapshot(window);
        store.TakeBeforeUndo = false;
    }
    --store.UndoPosition;
    return RestoreSnapshot(window);
}

int Redo(WindowHandle window)
{
    ++UndoStore.UndoPosition;
    return RestoreSnapshot(window);
}

// True whenever the position is not -1, the value ResetUndoStore sets.
bool UndoAvailable()
{
    return UndoStore.UndoPosition != -1;
}
