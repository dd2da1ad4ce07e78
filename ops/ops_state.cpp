/*
 * Puts every piece of mutable state kept by the picture operations back to its starting value: the
 * kept reduction and its stores, the tuning switches, and each operation dialog's lasting
 * settings.
 */
#include "ops/ops_state.h"

#include "ops/colour_reduction.h"
#include "ops/colour_reduction_storage.h"
#include "ops/filters.h"
#include "ops/mosaic.h"
#include "ops/preview.h"
#include "ops/resize.h"
#include "ops/rotate_flip.h"

void ResetOpsState()
{
    ForgetKeptReduction();
    ReleaseReductionStores();
    OctreeTwoThreadPixels = DefaultOctreeTwoThreadPixels;
    RotationSettings = RotationSettingsRecord{};
    PickedColourText.clear();
    ColourReductionFailAllocation = 0;
    OptimalMapperOneThread = false;
    OptimalMapperNarrowLanes = false;
    MosaicCellSize = 16;
    ResetFilterState();
    ResetResizeState();
    ResetPreviewState();
}
