// The readers and writers of the file kinds, registered once at start-up by the formats
// (formats/format_table.cpp). The load and save pipelines dispatch through this registry:
// a kind without an entry is not supported.
//
// A reader works in two phases, the header phase and the pixel phase, with the pixel
// memory allocated in between. What one phase hands to the next (a library decoder, an
// open file, the layout the header described) lives in the load's LoadContext, which the
// pipeline makes for each load and drops after the pixel phase, never in file-scope state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

// What a reader's header phase keeps for its pixel phase. Each reader derives its own.
struct ReaderState {
    virtual ~ReaderState() = default;
};

// One load: the state its reader keeps between the two phases.
class LoadContext {
public:
    // A new state of the reader's type, replacing any earlier one.
    template <typename State>
    State& Make()
    {
        auto state = std::make_unique<State>();
        State& made = *state;
        state_ = std::move(state);
        return made;
    }
    // The state the header phase made, or nullptr when it made none of this type.
    template <typename State>
    State* Find()
    {
        return dynamic_cast<State*>(state_.get());
    }
    void Clear() { state_.reset(); }

private:
    std::unique_ptr<ReaderState> state_;
};

using ReaderPhase = int (*)(WindowHandle window, const std::string& path, const std::string& caption,
                            LoadContext& load);
using WriterRoutine = int (*)(WindowHandle window, const std::string& path, const std::string& caption);

struct FormatReader {
    ReaderPhase ReadHeader = nullptr;
    ReaderPhase ReadPixels = nullptr;
    bool ReadsFileItself = false; // the reader opens the file: the pipeline reads no FileBuffer
    // With the GIFAnimation setting on, the header phase decodes every frame and the
    // animation player shows them; a still picture of the kind is held at StillBitsPerPixel.
    bool Animated = false;
    // The depth a still picture of an animated kind is held at while its pixel phase runs.
    std::uint16_t StillBitsPerPixel = 8;
    // The kind carries an Exif block: a load of any other kind forgets the kept one.
    bool KeepsExif = false;
    // A thumbnail database: loads are captioned "QOB ThumbNails".
    bool Thumbnail = false;
    // The reader reduces to 256 colours itself on a 256-colour display.
    bool QuantisesForPaletteDisplay = false;
    // The palette is final once the header phase ends and the pixel phase hands 8-bit
    // rows to StoreImageRow from the top down: the promotion to 24 bits may then run
    // behind the reader (StartPromotionBehindReader).
    bool RowsDownWithPaletteFirst = false;
    // The depth the title gives, when it is not the picture's (0: the picture's).
    std::uint16_t TitleBitsPerPixel = 0;
    // The kind names no picture but is handled whole by ReadHeader (list files): the
    // pipeline reads nothing itself, and ReadHeader's result is the load's.
    bool WholeLoad = false;
    // A last step of the kind's own once the picture is at the display's depth, before it
    // is shown, with the state its header phase kept (a cursor's hot spot, say).
    void (*Finish)(WindowHandle window, LoadContext& load) = nullptr;
};

struct FormatWriter {
    WriterRoutine Write = nullptr;
    const char* Caption = "";
};

void RegisterReader(std::uint32_t kind, const FormatReader& reader);
void RegisterWriter(std::uint32_t kind, const FormatWriter& writer);

// The reader of a FileKind, or nullptr when the kind has none.
const FormatReader* ReaderForKind(std::uint32_t kind);
// The writer of a SaveKind, or nullptr when the kind has none.
const FormatWriter* WriterForKind(std::uint32_t kind);

// The depth the title shows for the current picture (its reader's title depth, or its
// BitsPerPixel).
unsigned TitleBitsPerPixel();
