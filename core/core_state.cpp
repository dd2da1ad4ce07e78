/*
 * Replaces each record with a fresh default, frees the file buffer and calls each part's own reset
 * or init, so every piece starts over.
 */
#include "core/core_state.h"

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/messages.h"
#include "core/save_pipeline.h"
#include "core/settings_record.h"
#include "core/undo.h"

void ResetCoreState()
{
    CurrentImage = CurrentImageRecord{};
    OpeningBitmapPresent = false;
    Settings = SettingsRecord{};
    FreeFileBuffer();
    ResetLoadProgress();
    SampledLoad = SampledLoadRecord{};
    LastInputDir.clear();
    InitOpenPictureDialog(nullptr);
    ResetUndoStore();
    ResetMessageRoute();
    InitSaveDialog(nullptr);
    // These match the start values given where they are defined: 24 and '2'.
    OutputDepth = 24;
    DitherMethod = '2';
}
