// Storage requests of the colour reduction. Every buffer of a reduction run is taken
// through ReductionStorage, so that running out of memory becomes the run's result code
// (never an exception across the run), and so that tests can make a chosen request fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "ops/colour_reduction.h"

// A request for storage that the run borrows instead of taking new (the picture's own
// rows, the result's rows): it counts like any other request, so that the countdown of
// the tests names the same buffer whether or not it had to be made. False when the test
// countdown says this request fails.
inline bool BorrowedStorage()
{
    return !(ColourReductionFailAllocation > 0 && --ColourReductionFailAllocation == 0);
}

// Sizes `buffer` to `count` elements of `fill`. False when the memory cannot be had (or
// when the test countdown says this request fails).
template <typename T>
bool ReductionStorage(std::vector<T>& buffer, std::uint64_t count, const T& fill = T{})
{
    if (ColourReductionFailAllocation > 0 && --ColourReductionFailAllocation == 0)
        return false;
    if (count > buffer.max_size())
        return false;
    try {
        buffer.assign(static_cast<std::size_t>(count), fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The octree's node store and the mapping pass's cache are kept between runs (a run on a
// small picture would otherwise spend most of its time making them). Releases them; a
// store in use by a run stays.
void ReleaseOctreeStore();
void ReleaseReductionStores();

// Pictures of at least this many pixels have their octree leaves counted by two threads;
// tests lower it to compare the two ways of counting.
constexpr std::uint64_t DefaultOctreeTwoThreadPixels = std::uint64_t{1} << 20;
extern std::uint64_t OctreeTwoThreadPixels;
