// The undo store: whole-picture snapshots taken before each operation changes the
// picture, in the order taken, and Undo and Redo stepping through them.
//
// History is linear: after an Undo, a new operation appends the picture it changes after the
// newest slot, so further Undo steps pass through every earlier picture, the undone ones
// included. The store holds 24 slots; when it is full the oldest slot is dropped, so the
// newest pictures can always be undone. Every load empties it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/current_image.h"
#include "platform/platform.h"

constexpr int UndoSlotCount = 24;

struct UndoSlot {
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint16_t BitsPerPixel = 0;
    PixelBlock Pixels;          // the filled part of the pixel memory: Height rows of its stride
    std::uint64_t PixelBytes = 0;
    std::unique_ptr<std::uint8_t[]> Header; // the 1064-byte DibHeader
};

struct UndoStoreRecord {
    UndoSlot Slots[UndoSlotCount];
    int SnapshotCount = 0;
    int UndoPosition = -1;      // slot last shown by Undo or Redo, or last taken; -1 when empty
    bool TakeBeforeUndo = true; // the present picture must be stored before the first Undo
};

extern UndoStoreRecord UndoStore;

// Empties the store (every load does this).
void ResetUndoStore();

// Copies the current picture into the store before an operation changes it. Returns 0, or
// -1 (silently) when nothing could be stored; the operation goes ahead either way.
int TakeSnapshot(WindowHandle window);

// An operation that replaces the pixel memory anyway (a resize, say) may store the old
// memory as the snapshot instead of copying it first: it notes the picture with
// NotePictureBeforeChange where it would call TakeSnapshot, and once it holds the old
// block it hands it to AdoptSnapshot. The store then holds what TakeSnapshot would have
// stored. An operation that ends before it holds the old block calls TakeSnapshot.
struct PictureBeforeChange {
    std::uint16_t Width = 0, Height = 0, BitsPerPixel = 0;
    bool OneBytePerPixel = false;
    std::uint64_t PixelMemorySize = 0;
    std::unique_ptr<std::uint8_t[]> Header; // a copy of the DibHeader; null when it had none
};
PictureBeforeChange NotePictureBeforeChange();
int AdoptSnapshot(const PictureBeforeChange& before, PixelBlock pixels);

// Undo and Redo (commands 50 and 144, 51 and 145). Each returns 0 when a picture was put
// back (the caller shows it), 1 when there was nothing to step to, -1 when the picture could not be allocated.
int Undo(WindowHandle window);
int Redo(WindowHandle window);

// True when the store holds a snapshot (the Undo and Redo items are enabled).
bool UndoAvailable();
