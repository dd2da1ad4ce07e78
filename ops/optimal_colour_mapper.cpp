// The palette builder of method '3': every occupied 6-5-5 cell (6 bits of blue, 5 of
// green and red) starts as a cluster; the two clusters that are cheapest to merge are
// merged until no more clusters remain than colours wanted.
//
// Blue weighs two and a half times: component 0 of every sum is trunc(2.5 x blue). The
// cost of merging clusters a and b (counts na, nb; m = na + nb) compares the rounded
// centres: M = (sum_a + sum_b + m / 2) / m, a = (sum_a + na / 2) / na, b likewise, and
//     cost = trunc(|M - a| x na) + trunc(|b - M| x nb)
// with both square roots in double precision, capped at 0xFFFFFFFE (0xFFFFFFFF means
// "no neighbour"). Clusters are numbered 0..N-1; each keeps the cheapest cluster numbered
// above it (`Nearest`, the first on a tie) and that cost. A merge removes cluster d, moves
// the last cluster into number d, and searches again only the clusters whose link it
// touched, in a fixed order, so the palette depends only on the picture.
//
// Speed without changing any result. A search or an offer only has to find the exact
// minimum (cost, number); every candidate that a lower bound proves too expensive can be
// skipped unseen. With the rounded centres a and b and the smaller count ns, the
// triangle inequality |M - a| + |b - M| >= |b - a| gives
//     cost >= ns x |b - a| - 2        (the 2 for the two truncations).
// A second bound is tighter between clusters of unequal counts. The rounded centres are
// within half a unit of the exact ones on every axis, and so is M of the exact mean; so M
// lies within sqrt(3) of P = (na a + nb b) / m. Projected on the line from a to b, with
// D = |b - a|, |M - a| and |b - M| are at least their projections, which sum to
//     na nb D / m + nb na D / m + (na - nb) e,   |e| <= sqrt(3), so
//     cost > 2 na nb D / m - |na - nb| sqrt(3) - 2,
// which skips a third of the candidates that reach a block test of the grainy photo's
// merges. A search's block tests apply both bounds; the group tests and the offers use
// the first alone.
// To use the first a whole group at a time, the clusters keep the places ("slots") they got
// from the Z-order of their cells, which keeps nearby colours together, and only their
// numbers change when the last cluster moves. Slots form blocks of 16, superblocks of 256
// and chunks of 4096 with the bounding box of their centres, their smallest count, their lowest and
// highest numbers and an upper bound of their members' costs. A group whose box lies
// beyond the reach of the bound is skipped whole. Every decision is taken on exact costs.
//
// A search only reads the clusters' places and centres and writes its own cluster's link,
// so the searches of one merge do not depend on each other. The tests of 16 lanes run in
// 128-bit vectors, or in one 512-bit vector where the processor has them; both forms do
// the same arithmetic.
//
// Most searches a merge asks for never run. A cluster whose neighbour was merged, changed
// or moved keeps its old cost, which bounds its new one from below, and searches only when
// that bound is the smallest of all (see Clusters::Standing); by then many have lost
// their neighbour again, or taken an offer. On the grainy 1600 x 1200 photo about 420,000
// searches become 120,000.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#if defined(__GNUC__) && !defined(__clang__)
// Some 512-bit operations of GCC 12's header start from a deliberately undefined vector,
// which its own uninitialised-use warnings then report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
// The searches and offers also come in a form for processors with 512-bit vectors,
// chosen when the mapper starts.
#if defined(__GNUC__) && defined(__x86_64__)
#define QOB_WIDE_LANES 1
#else
#define QOB_WIDE_LANES 0
#endif

#include "core/current_image.h"
#include "core/text.h"
#include "ops/colour_reduction.h"
#include "ops/colour_reduction_storage.h"

namespace {

constexpr std::uint32_t NoNeighbour = 0xFFFFFFFF;
constexpr std::uint64_t CostCap = 0xFFFFFFFE;
constexpr std::uint32_t CellCount = 65536;
constexpr int QuestionLimit = 600;
// With at least this many clusters their first searches are shared by two threads, in
// bands of this many cluster numbers.
constexpr std::int32_t TwoThreadSearches = 2048;
constexpr std::int32_t SearchBand = 64;

// The bound is tested in single precision on exact integer distances (centres are
// integers up to 637, so squared distances stay below 2^24); the margins cover the
// rounding of the reach many times over, so a skipped candidate is always a loser.
constexpr float ReachSlack = 1.0001f;
constexpr float ReachMargin = 1.0f;
constexpr float Infinity = std::numeric_limits<float>::infinity();

// Slots per block, blocks per superblock, and superblocks per chunk: the tests below run
// over 16 entries at a time with a fixed trip count, which the compiler turns into
// vector instructions.
constexpr std::int32_t Lanes = 16;
constexpr std::int32_t RunLength = 64; // cluster numbers per kept minimum cost

// (limit + 2) with the margin: the bound's reach is this times 1 / the smaller count.
// Infinite when nothing may be skipped (a capped cost can tie).
inline float ReachScale(std::uint64_t limitPlusTwo)
{
    return limitPlusTwo >= CostCap + 1 ? Infinity : static_cast<float>(limitPlusTwo) * ReachSlack;
}

// Branch-free maximum of two positive values, within a rounding step: only used for
// the reach, whose margin covers it.
inline float Larger(float a, float b)
{
    return 0.5f * (a + b + std::fabs(a - b));
}

// sqrt(3), rounded up.
constexpr float SpreadSlack = 1.7321f;
// Relative error allowed for the difference of two counts held as floats: counts above
// 2^24 are rounded when converted, by at most this share of the larger count.
constexpr float WeightRounding = 1.0f / (1 << 22);

// The reach of the second bound: for limit + 2 <= scale, a cluster of count nb at distance
// D can cost no more than the limit only if
//     D <= (scale + |na - nb| sqrt(3)) x (1 / na + 1 / nb) / 2.
inline float CloseReach(float scale, float ownInverse, float inverse, float ownWeight, float weight)
{
    const float spread = (std::fabs(ownWeight - weight) + (ownWeight + weight) * WeightRounding) * SpreadSlack;
    return (scale + spread) * (0.5f * (ownInverse + inverse));
}

inline bool Within(float squaredDistance, float reach)
{
    return squaredDistance <= reach * reach * ReachSlack + ReachMargin;
}

#if defined(__SSE2__)
// Four lanes of the same operations, in the same order.
inline __m128 AbsLanes(__m128 a)
{
    return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}
inline __m128 LargerLanes(__m128 a, __m128 b)
{
    return _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(_mm_add_ps(a, b), AbsLanes(_mm_sub_ps(a, b))));
}
inline __m128 ReachLimitLanes(__m128 reach)
{
    return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(reach, reach), _mm_set1_ps(ReachSlack)), _mm_set1_ps(ReachMargin));
}
inline __m128 CloseReachLanes(__m128 scale, __m128 ownInverse, __m128 inverse, __m128 ownWeight, __m128 weight)
{
    const __m128 spread = _mm_mul_ps(
        _mm_add_ps(AbsLanes(_mm_sub_ps(ownWeight, weight)),
                   _mm_mul_ps(_mm_add_ps(ownWeight, weight), _mm_set1_ps(WeightRounding))),
        _mm_set1_ps(SpreadSlack));
    return _mm_mul_ps(_mm_add_ps(scale, spread), _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(ownInverse, inverse)));
}
#endif

// Groups of slots in structure-of-arrays form: the bounding box of the members' centres,
// the largest 1 / count, the lowest and highest cluster numbers and an upper bound of the
// members' costs. An empty group has an empty box and no numbers.
struct Groups {
    std::vector<float> Low0, High0, Low1, High1, Low2, High2, MaxInverse;
    std::vector<std::int32_t> MinNumber, MaxNumber;
    std::vector<std::uint32_t> MaxCost;

    bool Allocate(std::uint64_t n)
    {
        return ReductionStorage(Low0, n, Infinity) && ReductionStorage(High0, n, -Infinity) &&
               ReductionStorage(Low1, n, Infinity) && ReductionStorage(High1, n, -Infinity) &&
               ReductionStorage(Low2, n, Infinity) && ReductionStorage(High2, n, -Infinity) &&
               ReductionStorage(MaxInverse, n, 0.0f) &&
               ReductionStorage(MinNumber, n, std::numeric_limits<std::int32_t>::max()) &&
               ReductionStorage(MaxNumber, n, std::int32_t{-1}) && ReductionStorage(MaxCost, n, 0u);
    }
    void Clear(std::int32_t g)
    {
        Low0[g] = Low1[g] = Low2[g] = Infinity;
        High0[g] = High1[g] = High2[g] = -Infinity;
        MaxInverse[g] = 0;
        MinNumber[g] = std::numeric_limits<std::int32_t>::max();
        MaxNumber[g] = -1;
        MaxCost[g] = 0;
    }
    // Widens the box of group g to hold the point (p0, p1, p2).
    void Widen(std::int32_t g, float p0, float p1, float p2)
    {
        Low0[g] = std::min(Low0[g], p0);
        High0[g] = std::max(High0[g], p0);
        Low1[g] = std::min(Low1[g], p1);
        High1[g] = std::max(High1[g], p1);
        Low2[g] = std::min(Low2[g], p2);
        High2[g] = std::max(High2[g], p2);
    }
    // Group g as the union of the 16 groups of `from` that start at `first`, one field
    // at a time (each a reduction the compiler turns into vector instructions).
    void Gather(std::int32_t g, const Groups& from, std::int32_t first)
    {
        auto least = [first](const auto& values) {
            auto value = values[first];
            for (std::int32_t j = 1; j < Lanes; ++j)
                value = std::min(value, values[first + j]);
            return value;
        };
        auto most = [first](const auto& values) {
            auto value = values[first];
            for (std::int32_t j = 1; j < Lanes; ++j)
                value = std::max(value, values[first + j]);
            return value;
        };
        Low0[g] = least(from.Low0);
        High0[g] = most(from.High0);
        Low1[g] = least(from.Low1);
        High1[g] = most(from.High1);
        Low2[g] = least(from.Low2);
        High2[g] = most(from.High2);
        MaxInverse[g] = most(from.MaxInverse);
        MinNumber[g] = least(from.MinNumber);
        MaxNumber[g] = most(from.MaxNumber);
        MaxCost[g] = most(from.MaxCost);
    }
    // The squared distance from a point to the box. With integer-valued operands,
    // |p - low| + |p - high| - (high - low) is exactly twice the gap along an axis (0
    // inside, infinite for an empty box); written without branches, so it runs on vectors.
    float SquaredDistance(std::int32_t g, float p0, float p1, float p2) const
    {
        const float gap0 = std::fabs(p0 - Low0[g]) + std::fabs(p0 - High0[g]) - (High0[g] - Low0[g]);
        const float gap1 = std::fabs(p1 - Low1[g]) + std::fabs(p1 - High1[g]) - (High1[g] - Low1[g]);
        const float gap2 = std::fabs(p2 - Low2[g]) + std::fabs(p2 - High2[g]) - (High2[g] - Low2[g]);
        return 0.25f * (gap0 * gap0 + gap1 * gap1 + gap2 * gap2);
    }

#if defined(__SSE2__)
    // SquaredDistance of groups g..g+3.
    __m128 SquaredDistanceLanes(std::int32_t g, __m128 p0, __m128 p1, __m128 p2) const
    {
        const __m128 gap0 = GapLanes(p0, _mm_loadu_ps(&Low0[g]), _mm_loadu_ps(&High0[g]));
        const __m128 gap1 = GapLanes(p1, _mm_loadu_ps(&Low1[g]), _mm_loadu_ps(&High1[g]));
        const __m128 gap2 = GapLanes(p2, _mm_loadu_ps(&Low2[g]), _mm_loadu_ps(&High2[g]));
        const __m128 sum =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(gap0, gap0), _mm_mul_ps(gap1, gap1)), _mm_mul_ps(gap2, gap2));
        return _mm_mul_ps(_mm_set1_ps(0.25f), sum);
    }
    static __m128 GapLanes(__m128 p, __m128 low, __m128 high)
    {
        return _mm_sub_ps(_mm_add_ps(AbsLanes(_mm_sub_ps(p, low)), AbsLanes(_mm_sub_ps(p, high))),
                          _mm_sub_ps(high, low));
    }
#endif

    // Bit j set when group first + j may hold a cluster numbered above `c` within the
    // reach of a search whose (limit + 2) scale is `scale`.
    std::uint32_t SearchMask(std::int32_t first, const float point[3], float ownInverse, float scale,
                             std::int32_t c) const
    {
#if defined(__SSE2__)
        // The same arithmetic, four lanes at a time.
        const __m128 p0 = _mm_set1_ps(point[0]), p1 = _mm_set1_ps(point[1]), p2 = _mm_set1_ps(point[2]);
        const __m128 own = _mm_set1_ps(ownInverse), scales = _mm_set1_ps(scale);
        const __m128i number = _mm_set1_epi32(c);
        std::uint32_t bits = 0;
        for (std::int32_t q = 0; q < Lanes; q += 4) {
            const std::int32_t g = first + q;
            const __m128 reach = _mm_mul_ps(scales, LargerLanes(own, _mm_loadu_ps(&MaxInverse[g])));
            const __m128i above =
                _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&MaxNumber[g])), number);
            const __m128 near = _mm_cmple_ps(SquaredDistanceLanes(g, p0, p1, p2), ReachLimitLanes(reach));
            bits |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_and_ps(near, _mm_castsi128_ps(above)))) << q;
        }
        return bits;
#else
        const float p0 = point[0], p1 = point[1], p2 = point[2];
        std::int32_t keep[Lanes];
        for (std::int32_t j = 0; j < Lanes; ++j) {
            const std::int32_t g = first + j;
            const float reach = scale * Larger(ownInverse, MaxInverse[g]);
            keep[j] = static_cast<std::int32_t>(MaxNumber[g] > c) &
                      static_cast<std::int32_t>(SquaredDistance(g, p0, p1, p2) <= reach * reach * ReachSlack + ReachMargin);
        }
        return PackMask(keep);
#endif
    }

#if QOB_WIDE_LANES
    // SearchMask with the 16 lanes in one 512-bit vector.
    [[gnu::target("avx512f")]] std::uint32_t SearchMaskWide(std::int32_t first, const float point[3], float ownInverse,
                                                            float scale, std::int32_t c) const
    {
        const __m512 reach = _mm512_mul_ps(_mm512_set1_ps(scale),
                                           LargerWide(_mm512_set1_ps(ownInverse), _mm512_loadu_ps(&MaxInverse[first])));
        const __mmask16 above = _mm512_cmpgt_epi32_mask(_mm512_loadu_si512(&MaxNumber[first]), _mm512_set1_epi32(c));
        const __m512 squared = SquaredDistanceWide(first, point);
        return _mm512_mask_cmp_ps_mask(above, squared, ReachLimitWide(reach), _CMP_LE_OQ);
    }
    // OfferMask with the 16 lanes in one 512-bit vector.
    [[gnu::target("avx512f")]] std::uint32_t OfferMaskWide(std::int32_t first, const float point[3], float inverseX,
                                                           std::int32_t x) const
    {
        const __m512i maxCost = _mm512_loadu_si512(&MaxCost[first]);
        // Unsigned to float with one rounding, as one value converts: both halves convert
        // exactly, and only their sum rounds.
        const __m512 costs =
            _mm512_add_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(maxCost, 16)), _mm512_set1_ps(65536.0f)),
                          _mm512_cvtepi32_ps(_mm512_and_si512(maxCost, _mm512_set1_epi32(0xFFFF))));
        const __m512 scale =
            _mm512_add_ps(_mm512_mul_ps(costs, _mm512_set1_ps(ReachSlack)), _mm512_set1_ps(ReachSlack));
        const __m512 reach =
            _mm512_mul_ps(scale, LargerWide(_mm512_set1_ps(inverseX), _mm512_loadu_ps(&MaxInverse[first])));
        const __mmask16 below = _mm512_cmplt_epi32_mask(_mm512_loadu_si512(&MinNumber[first]), _mm512_set1_epi32(x));
        const __mmask16 capped =
            _mm512_cmpge_epu32_mask(maxCost, _mm512_set1_epi32(static_cast<std::int32_t>(CostCap)));
        const __m512 squared = SquaredDistanceWide(first, point);
        const __mmask16 near = _mm512_cmp_ps_mask(squared, ReachLimitWide(reach), _CMP_LE_OQ);
        return below & (capped | near);
    }
    // SquaredDistance of groups first..first+15.
    [[gnu::target("avx512f")]] __m512 SquaredDistanceWide(std::int32_t first, const float point[3]) const
    {
        const __m512 gap0 =
            GapWide(_mm512_set1_ps(point[0]), _mm512_loadu_ps(&Low0[first]), _mm512_loadu_ps(&High0[first]));
        const __m512 gap1 =
            GapWide(_mm512_set1_ps(point[1]), _mm512_loadu_ps(&Low1[first]), _mm512_loadu_ps(&High1[first]));
        const __m512 gap2 =
            GapWide(_mm512_set1_ps(point[2]), _mm512_loadu_ps(&Low2[first]), _mm512_loadu_ps(&High2[first]));
        return _mm512_mul_ps(
            _mm512_set1_ps(0.25f), _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(gap0, gap0), _mm512_mul_ps(gap1, gap1)),
                                                 _mm512_mul_ps(gap2, gap2)));
    }
    [[gnu::target("avx512f")]] static __m512 GapWide(__m512 p, __m512 low, __m512 high)
    {
        return _mm512_sub_ps(_mm512_add_ps(_mm512_abs_ps(_mm512_sub_ps(p, low)), _mm512_abs_ps(_mm512_sub_ps(p, high))),
                             _mm512_sub_ps(high, low));
    }
    [[gnu::target("avx512f")]] static __m512 LargerWide(__m512 a, __m512 b)
    {
        return _mm512_mul_ps(_mm512_set1_ps(0.5f),
                             _mm512_add_ps(_mm512_add_ps(a, b), _mm512_abs_ps(_mm512_sub_ps(a, b))));
    }
    [[gnu::target("avx512f")]] static __m512 ReachLimitWide(__m512 reach)
    {
        return _mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(reach, reach), _mm512_set1_ps(ReachSlack)),
                             _mm512_set1_ps(ReachMargin));
    }
    [[gnu::target("avx512f")]] static __m512 CloseReachWide(__m512 scale, __m512 ownInverse, __m512 inverse,
                                                             __m512 ownWeight, __m512 weight)
    {
        const __m512 spread = _mm512_mul_ps(
            _mm512_add_ps(_mm512_abs_ps(_mm512_sub_ps(ownWeight, weight)),
                          _mm512_mul_ps(_mm512_add_ps(ownWeight, weight), _mm512_set1_ps(WeightRounding))),
            _mm512_set1_ps(SpreadSlack));
        return _mm512_mul_ps(_mm512_add_ps(scale, spread),
                             _mm512_mul_ps(_mm512_set1_ps(0.5f), _mm512_add_ps(ownInverse, inverse)));
    }
#endif

    // Bit j set when group first + j may hold a cluster numbered below `x` that could take x.
    std::uint32_t OfferMask(std::int32_t first, const float point[3], float inverseX, std::int32_t x) const
    {
        const float p0 = point[0], p1 = point[1], p2 = point[2];
        std::int32_t keep[Lanes];
        for (std::int32_t j = 0; j < Lanes; ++j) {
            const std::int32_t g = first + j;
            // A member c takes x only when cost(c, x) <= Cost[c] - 1: (limit + 2) = cost + 1.
            // A group with a capped cost is always searched.
            const float scale = static_cast<float>(MaxCost[g]) * ReachSlack + ReachSlack;
            const float reach = scale * Larger(inverseX, MaxInverse[g]);
            keep[j] = static_cast<std::int32_t>(MinNumber[g] < x) &
                      (static_cast<std::int32_t>(MaxCost[g] >= CostCap) |
                       static_cast<std::int32_t>(SquaredDistance(g, p0, p1, p2) <= reach * reach * ReachSlack + ReachMargin));
        }
        return PackMask(keep);
    }

    static std::uint32_t PackMask(const std::int32_t keep[Lanes])
    {
#if defined(__SSE2__)
        // Four lanes at a time: 0 - keep sets the sign bit of a kept lane.
        const __m128i zero = _mm_setzero_si128();
        std::uint32_t bits = 0;
        for (std::int32_t q = 0; q < Lanes; q += 4) {
            const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + q));
            bits |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_sub_epi32(zero, lanes)))) << q;
        }
        return bits;
#else
        static constexpr std::uint32_t Bits[Lanes] = {1u << 0,  1u << 1,  1u << 2,  1u << 3, 1u << 4,  1u << 5,
                                                       1u << 6,  1u << 7,  1u << 8,  1u << 9, 1u << 10, 1u << 11,
                                                       1u << 12, 1u << 13, 1u << 14, 1u << 15};
        std::uint32_t mask = 0;
        for (std::int32_t j = 0; j < Lanes; ++j)
            mask |= (0u - static_cast<std::uint32_t>(keep[j])) & Bits[j];
        return mask;
#endif
    }
};

class Clusters {
public:
    // By slot (padded to whole superblocks): sums (component 0 in 2.5-weighted units),
    // count, rounded centres (exact, and as floats for the bounds), 1 / count, the count
    // as a float, and the cluster number (-1: merged away, or padding).
    std::vector<std::uint64_t> Sum0, Sum1, Sum2, Count;
    std::vector<std::int32_t> Centre0, Centre1, Centre2;
    std::vector<float> Point0, Point1, Point2, Inverse, Weight;
    // By slot: the reach scale of an offer to the slot's cluster, ReachScale(cost + 1),
    // and its cost (0 for no cluster).
    std::vector<float> OfferScale;
    std::vector<std::uint32_t> SlotCost;
    std::vector<std::int32_t> Number;
    // By cluster number: its slot, its cost and nearest neighbour (numbers at or above N
    // hold no neighbour). The smallest cost of every run of 64 numbers, and the clusters
    // that point at each number (lists threaded through PointerNext and PointerPrev).
    std::vector<std::int32_t> Slot;
    std::vector<std::uint32_t> Cost;
    std::vector<std::int32_t> Nearest;
    std::vector<std::uint32_t> RunMin, StretchMin; // StretchMin: of every 64 runs
    std::vector<std::int32_t> PointerHead, PointerNext, PointerPrev;
    Groups Blocks, Supers, Chunks;
    std::int32_t SuperCount = 0; // superblocks, padded to whole chunks (at most 16 chunks)
    std::int32_t N = 0;

    // Waiting searches. A cluster whose neighbour was merged, changed or moved keeps its
    // old cost, a lower bound of its new one, and searches only when that bound is the
    // smallest cost of all, unless it takes an offer below the bound before then. Most
    // clusters lose their neighbour several times before their turn comes, so most
    // searches never run. The costs, and so the order of the merges, come out exactly as
    // if each had searched at once. What may differ is which of several equally cheap
    // neighbours a cluster points at: a search takes the lowest number, an offer only a
    // strictly cheaper cluster, so that choice depends on when the search ran. A cluster
    // whose late search found such a tie is Unsure of it; when it is the cheapest of all,
    // the neighbour it merges into is worked out from the record of the merges since the
    // search it put off (EarlyChoice).
    enum : std::uint8_t { Sure, Unsure, Waiting };
    std::vector<std::uint8_t> Standing; // by number
    // By number, for a cluster not Sure: the merge after which the steps would surely
    // have searched it (when it was Sure and lost its neighbour; an Unsure cluster that
    // loses the neighbour it happens to point at keeps its anchor).
    std::vector<std::int32_t> Anchor;
    std::vector<std::int32_t> Likely;   // by number: the slot of a likely winner of that search
    std::vector<std::int32_t> Arrival;  // by slot: the merge that gave the slot its cluster (0: none)

    // A cluster as it stood at a merge: its sums, count, rounded centre, slot, arrival and
    // number, and the slot's record before this one (3 x (merge - 1) + 0, 1 or 2 for the
    // merge's Removed, Changed or Moved; -1: none).
    struct ClusterRecord {
        std::uint64_t Sum0, Sum1, Sum2, Count;
        std::int32_t Centre0, Centre1, Centre2;
        std::int32_t Slot, Arrival, Number, Previous;
    };
    // A merge (number j at index j - 1): the cluster merged away, the one it merged into as
    // it was before, and the last cluster as it was moved (from Moved.Number to MovedTo).
    struct MergeRecord {
        ClusterRecord Removed, Changed, Moved;
        std::int32_t MovedTo;
    };
    std::vector<MergeRecord> Merges;
    std::vector<std::int32_t> LastRecord;      // by slot: its latest record (-1: none)
    std::vector<std::int32_t> LastBlockRecord; // by block: the latest record of its slots
    // By block: every centre its slots have had, the largest 1 / count and the highest
    // number they have had (so the first bound holds for every record of its slots).
    Groups History;

    bool Allocate(std::uint64_t n)
    {
        const std::uint64_t chunk = std::uint64_t{Lanes} * Lanes * Lanes;
        const std::uint64_t slots = (n + chunk - 1) / chunk * chunk;
        SuperCount = static_cast<std::int32_t>(slots / (std::uint64_t{Lanes} * Lanes));
        return ReductionStorage(Sum0, slots) && ReductionStorage(Sum1, slots) && ReductionStorage(Sum2, slots) &&
               ReductionStorage(Count, slots) && ReductionStorage(Centre0, slots) && ReductionStorage(Centre1, slots) &&
               ReductionStorage(Centre2, slots) && ReductionStorage(Point0, slots) && ReductionStorage(Point1, slots) &&
               ReductionStorage(Point2, slots) && ReductionStorage(Inverse, slots) &&
               ReductionStorage(Weight, slots) &&
               ReductionStorage(OfferScale, slots, Infinity) && ReductionStorage(SlotCost, slots, 0u) &&
               ReductionStorage(Number, slots, std::int32_t{-1}) && ReductionStorage(Slot, n) &&
               ReductionStorage(Cost, (n + RunLength - 1) / RunLength * RunLength, NoNeighbour) &&
               ReductionStorage(Nearest, n + 1, std::int32_t{-1}) &&
               ReductionStorage(RunMin, (n + RunLength - 1) / RunLength / RunLength * RunLength + RunLength,
                                NoNeighbour) &&
               ReductionStorage(StretchMin, (n + RunLength - 1) / RunLength / RunLength + 1, NoNeighbour) &&
               ReductionStorage(PointerHead, n + 2, std::int32_t{-1}) &&
               ReductionStorage(PointerNext, n + 1, std::int32_t{-1}) &&
               ReductionStorage(PointerPrev, n + 1, std::int32_t{-1}) &&
               ReductionStorage(Standing, n + 1, std::uint8_t{Sure}) && ReductionStorage(Anchor, n + 1) &&
               ReductionStorage(Likely, n + 1, std::int32_t{-1}) &&
               ReductionStorage(Arrival, slots) && ReductionStorage(Merges, n) &&
               ReductionStorage(LastRecord, slots, std::int32_t{-1}) &&
               ReductionStorage(LastBlockRecord, slots / Lanes, std::int32_t{-1}) && History.Allocate(slots / Lanes) &&
               Blocks.Allocate(slots / Lanes) &&
               Supers.Allocate(static_cast<std::uint64_t>(SuperCount)) && Chunks.Allocate(Lanes);
    }

    // Recomputes the centres of a slot from its sums.
    void Refresh(std::int32_t s)
    {
        const std::uint64_t n = Count[s], half = n / 2;
        Centre0[s] = static_cast<std::int32_t>((Sum0[s] + half) / n);
        Centre1[s] = static_cast<std::int32_t>((Sum1[s] + half) / n);
        Centre2[s] = static_cast<std::int32_t>((Sum2[s] + half) / n);
        Point0[s] = static_cast<float>(Centre0[s]);
        Point1[s] = static_cast<float>(Centre1[s]);
        Point2[s] = static_cast<float>(Centre2[s]);
        Inverse[s] = 1.0f / static_cast<float>(n);
        Weight[s] = static_cast<float>(n);
    }

    // Puts the cluster `number` of a cell into `slot`.
    void Place(std::int32_t slot, std::int32_t number, std::uint64_t sum0, std::uint64_t sum1, std::uint64_t sum2,
               std::uint64_t count)
    {
        Sum0[slot] = sum0;
        Sum1[slot] = sum1;
        Sum2[slot] = sum2;
        Count[slot] = count;
        Refresh(slot);
        Number[slot] = number;
        Slot[number] = slot;
    }

    // Recomputes three blocks (some may be the same), then their superblocks and chunks,
    // each once.
    void RefreshGroups(std::int32_t a, std::int32_t b, std::int32_t c)
    {
        auto eachOnce = [&](auto refresh) {
            (this->*refresh)(a);
            if (b != a)
                (this->*refresh)(b);
            if (c != a && c != b)
                (this->*refresh)(c);
            a /= Lanes;
            b /= Lanes;
            c /= Lanes;
        };
        eachOnce(&Clusters::RefreshBlock);
        eachOnce(&Clusters::RefreshSuper);
        eachOnce(&Clusters::RefreshChunk);
    }

    // Every group, each once: blocks, then superblocks, then chunks.
    void RefreshAllGroups()
    {
        for (std::int32_t block = 0; block < SuperCount * Lanes; ++block)
            RefreshBlock(block);
        for (std::int32_t super = 0; super < SuperCount; ++super)
            RefreshSuper(super);
        for (std::int32_t chunk = 0; chunk < SuperCount / Lanes; ++chunk)
            RefreshChunk(chunk);
    }

    void RefreshBlock(std::int32_t block)
    {
        Blocks.Clear(block);
        for (std::int32_t s = block * Lanes; s < (block + 1) * Lanes; ++s) {
            const std::int32_t number = Number[s];
            if (number < 0)
                continue;
            Blocks.Widen(block, Point0[s], Point1[s], Point2[s]);
            Blocks.MaxInverse[block] = std::max(Blocks.MaxInverse[block], Inverse[s]);
            Blocks.MinNumber[block] = std::min(Blocks.MinNumber[block], number);
            Blocks.MaxNumber[block] = std::max(Blocks.MaxNumber[block], number);
            Blocks.MaxCost[block] = std::max(Blocks.MaxCost[block], Cost[number]);
        }
    }

    void RefreshSuper(std::int32_t super)
    {
        Supers.Gather(super, Blocks, super * Lanes);
    }

    void RefreshChunk(std::int32_t chunk)
    {
        Chunks.Gather(chunk, Supers, chunk * Lanes);
    }

    void WriteCost(std::int32_t number, std::uint32_t cost)
    {
        const std::uint32_t old = Cost[number];
        Cost[number] = cost;
        if (number < N) {
            OfferScale[Slot[number]] = ReachScale(std::uint64_t{cost} + 1);
            SlotCost[Slot[number]] = cost;
        }
        const std::int32_t r = number / RunLength;
        std::uint32_t& run = RunMin[r];
        std::uint32_t& stretch = StretchMin[r / RunLength];
        if (cost <= run) {
            run = cost;
            stretch = std::min(stretch, cost);
        } else if (old == run) {
            run = Least(Cost.data() + r * RunLength);
            if (old == stretch)
                stretch = Least(RunMin.data() + r / RunLength * RunLength);
        }
    }

    // Makes `number` point at `target` (-1: nowhere), keeping the pointer lists.
    void Point(std::int32_t number, std::int32_t target)
    {
        const std::int32_t old = Nearest[number];
        if (old == target)
            return;
        if (old >= 0) {
            const std::int32_t next = PointerNext[number], previous = PointerPrev[number];
            if (previous >= 0)
                PointerNext[previous] = next;
            else
                PointerHead[old] = next;
            if (next >= 0)
                PointerPrev[next] = previous;
        }
        Nearest[number] = target;
        if (target >= 0) {
            const std::int32_t head = PointerHead[target];
            PointerNext[number] = head;
            PointerPrev[number] = -1;
            if (head >= 0)
                PointerPrev[head] = number;
            PointerHead[target] = number;
        }
    }

    // Appends the clusters in [first, last) that point at `target`, in increasing order.
    void PointingAt(std::int32_t target, std::int32_t first, std::int32_t last, std::vector<std::int32_t>& found) const
    {
        const auto start = static_cast<std::ptrdiff_t>(found.size());
        for (std::int32_t c = PointerHead[target]; c >= 0; c = PointerNext[c])
            if (c >= first && c < last)
                found.push_back(c);
        std::sort(found.begin() + start, found.end());
    }

    // The smallest of 64 values.
    static std::uint32_t Least(const std::uint32_t* values)
    {
        std::uint32_t least = values[0];
        for (std::int32_t i = 1; i < RunLength; ++i)
            least = std::min(least, values[i]);
        return least;
    }

    // The lowest number with the smallest cost.
    std::int32_t Cheapest() const
    {
        const std::int32_t stretches = (N + RunLength * RunLength - 1) / (RunLength * RunLength);
        const std::int32_t stretch = static_cast<std::int32_t>(
            std::min_element(StretchMin.begin(), StretchMin.begin() + stretches) - StretchMin.begin());
        const std::uint32_t* runs = RunMin.data() + stretch * RunLength;
        const std::int32_t run =
            stretch * RunLength + static_cast<std::int32_t>(std::find(runs, runs + RunLength, StretchMin[stretch]) - runs);
        const std::uint32_t* first = Cost.data() + run * RunLength;
        return run * RunLength + static_cast<std::int32_t>(std::find(first, first + RunLength, RunMin[run]) - first);
    }

    void SetCost(std::int32_t number, std::uint32_t cost, std::int32_t nearest)
    {
        WriteCost(number, cost);
        Point(number, nearest);
        const std::int32_t block = Slot[number] / Lanes;
        Blocks.MaxCost[block] = std::max(Blocks.MaxCost[block], cost);
        Supers.MaxCost[block / Lanes] = std::max(Supers.MaxCost[block / Lanes], cost);
        Chunks.MaxCost[block / (Lanes * Lanes)] = std::max(Chunks.MaxCost[block / (Lanes * Lanes)], cost);
    }

    // The exact merge cost of the clusters in slots a and b.
    std::uint32_t PairCost(std::int32_t a, std::int32_t b) const
    {
        return CostOf(Sum0[a], Sum1[a], Sum2[a], Count[a], Centre0[a], Centre1[a], Centre2[a], Sum0[b], Sum1[b],
                      Sum2[b], Count[b], Centre0[b], Centre1[b], Centre2[b]);
    }

    // The merge cost of two clusters given by their sums, counts and rounded centres.
    [[gnu::always_inline]] static std::uint32_t CostOf(std::uint64_t sa0, std::uint64_t sa1, std::uint64_t sa2,
                                                       std::uint64_t na, std::int64_t ca0, std::int64_t ca1,
                                                       std::int64_t ca2, std::uint64_t sb0, std::uint64_t sb1,
                                                       std::uint64_t sb2, std::uint64_t nb, std::int64_t cb0,
                                                       std::int64_t cb1, std::int64_t cb2)
    {
        const std::uint64_t m = na + nb, half = m / 2;
        // Floor division through doubles is exact here: numerators are below 2^53 and
        // every quotient is below 1024, so a true quotient just under an integer stays
        // more than half an ulp away from it.
        const double dm = static_cast<double>(m);
        const auto merged0 = static_cast<std::int64_t>(static_cast<double>(sa0 + sb0 + half) / dm);
        const auto merged1 = static_cast<std::int64_t>(static_cast<double>(sa1 + sb1 + half) / dm);
        const auto merged2 = static_cast<std::int64_t>(static_cast<double>(sa2 + sb2 + half) / dm);
        const std::int64_t a0 = merged0 - ca0, a1 = merged1 - ca1, a2 = merged2 - ca2;
        const std::int64_t b0 = cb0 - merged0, b1 = cb1 - merged1, b2 = cb2 - merged2;
        const std::int64_t squaresA = a0 * a0 + a1 * a1 + a2 * a2;
        const std::int64_t squaresB = b0 * b0 + b1 * b1 + b2 * b2;
        const auto costA =
            static_cast<std::uint64_t>(std::sqrt(static_cast<double>(squaresA)) * static_cast<double>(na));
        const auto costB =
            static_cast<std::uint64_t>(std::sqrt(static_cast<double>(squaresB)) * static_cast<double>(nb));
        return static_cast<std::uint32_t>(std::min(costA + costB, CostCap));
    }

    // The cheapest cluster numbered above c, the first on a tie; none: cost 0xFFFFFFFF
    // and nearest N. A likely winner `hint` (ignored unless numbered above c) is costed
    // first, so the bound prunes hard from the start; the result does not depend on it.
    void Search(std::int32_t c, std::int32_t hint = -1)
    {
        const Neighbour found = FindNearest(c, hint);
        SetCost(c, found.Cost, found.Number);
    }

    // A search's result; `Ties` counts the candidates at its cost when the search had no
    // hint (a hint is costed twice).
    struct Neighbour {
        std::uint32_t Cost;
        std::int32_t Number;
        std::int32_t Ties;
    };

    // The search's result without recording it: reads the clusters only, so several
    // threads may search at once while nothing changes them.
    Neighbour FindNearest(std::int32_t c, std::int32_t hint = -1) const
    {
#if QOB_WIDE_LANES
        if (WideLanes)
            return FindNearestWide(c, hint);
#endif
        return FindNearestIn<false>(c, hint);
    }

    // A cluster that takes an offer, and its cost to the offered cluster.
    struct Taker {
        std::int32_t C;
        std::uint32_t Cost;
    };

#if QOB_WIDE_LANES
    // Whether the processor has 512-bit vectors: searches and offers then test their
    // lanes in the wide form.
    bool WideLanes = false;

    // The wide forms: the same steps compiled for 512-bit vectors, run only on processors
    // that have them. The steps are inlined into each form, so that each is compiled for
    // its own processors.
    [[gnu::target("avx512f")]] Neighbour FindNearestWide(std::int32_t c, std::int32_t hint) const
    {
        return FindNearestIn<true>(c, hint);
    }
    [[gnu::target("avx512f")]] void FindTakersWide(std::int32_t x, std::vector<Taker>& takers,
                                                   std::vector<std::int32_t>& blocks) const
    {
        FindTakersIn<true>(x, takers, blocks);
    }
#endif

    // FindNearest with the lane tests in 16-lane (Wide: 512-bit) form: the same decisions.
    template <bool Wide>
    [[gnu::always_inline]] Neighbour FindNearestIn(std::int32_t c, std::int32_t hint) const
    {
        const std::int32_t own = Slot[c];
        SearchState state{c,           own,         {Point0[own], Point1[own], Point2[own]},
                          Inverse[own], Weight[own], NoNeighbour,
                          N,            Infinity};
        if (hint > c && hint < N)
            Consider(state, Slot[hint], hint);
        // The own block and superblock next: near colours give a low bound early.
        const std::int32_t ownBlock = own / Lanes;
        const std::int32_t ownSuper = ownBlock / Lanes;
        ScanBlockIn<Wide>(state, ownBlock);
        ScanSuperIn<Wide>(state, ownSuper, ownBlock);
        ForSupersInReach<Wide>(state, c, [&](std::int32_t super) {
            if (super != ownSuper)
                ScanSuperIn<Wide>(state, super, -1);
        });
        return {state.Best, state.BestNumber, state.Ties};
    }

    // The offer of x without recording it: every cluster c < x for which cost(c, x) is
    // strictly less than its cost, and the blocks looked at. It reads the clusters only,
    // so it may run beside the searches of a merge. `takers` and `blocks` have room
    // enough: every cluster and every block at most once.
    void FindTakers(std::int32_t x, std::vector<Taker>& takers, std::vector<std::int32_t>& blocks) const
    {
#if QOB_WIDE_LANES
        if (WideLanes)
            return FindTakersWide(x, takers, blocks);
#endif
        FindTakersIn<false>(x, takers, blocks);
    }

    // FindTakers with the lane tests in 16-lane (Wide: 512-bit) form: the same decisions.
    template <bool Wide>
    [[gnu::always_inline]] void FindTakersIn(std::int32_t x, std::vector<Taker>& takers,
                                             std::vector<std::int32_t>& blocks) const
    {
        takers.clear();
        blocks.clear();
        const std::int32_t xs = Slot[x];
        const float point[3] = {Point0[xs], Point1[xs], Point2[xs]};
        const float inverseX = Inverse[xs];
        std::uint32_t chunkMask = OfferMaskIn<Wide>(Chunks, 0, point, inverseX, x);
        while (chunkMask) {
            const std::int32_t first = std::countr_zero(chunkMask) * Lanes;
            chunkMask &= chunkMask - 1;
            std::uint32_t superMask = OfferMaskIn<Wide>(Supers, first, point, inverseX, x);
            while (superMask) {
                const std::int32_t super = first + std::countr_zero(superMask);
                superMask &= superMask - 1;
                std::uint32_t blockMask = OfferMaskIn<Wide>(Blocks, super * Lanes, point, inverseX, x);
                while (blockMask) {
                    const std::int32_t block = super * Lanes + std::countr_zero(blockMask);
                    blockMask &= blockMask - 1;
                    blocks.push_back(block);
                    OfferInBlockIn<Wide>(block, x, xs, point, inverseX, takers);
                }
            }
        }
    }

    // Records an offer of x: the takers point at it, and the cost bound of every block
    // looked at is made exact (the takers' costs only fall below it).
    void TakeOffer(std::int32_t x, const std::vector<Taker>& takers, const std::vector<std::int32_t>& blocks)
    {
        for (std::int32_t block : blocks) {
            std::uint32_t maxCost = 0;
            for (std::int32_t s = block * Lanes; s < (block + 1) * Lanes; ++s)
                maxCost = std::max(maxCost, SlotCost[s]);
            Blocks.MaxCost[block] = maxCost;
        }
        for (const Taker& taker : takers) {
            SetCost(taker.C, taker.Cost, x);
            Standing[taker.C] = Sure; // strictly the cheapest: any search would find it
        }
    }

    // Puts off the search of c, which the merge `merge` asks for (see Standing); `hint`
    // is likely to win it.
    void PutOff(std::int32_t c, std::int32_t merge, std::int32_t hint)
    {
        if (Standing[c] == Sure)
            Anchor[c] = merge;
        Likely[c] = hint >= 0 ? Slot[hint] : -1;
        Standing[c] = Waiting;
        Point(c, -1);
    }

    // The search that c put off, now that its bound is the smallest cost.
    void Settle(std::int32_t c)
    {
        const std::int32_t hint = Likely[c] >= 0 ? Number[Likely[c]] : -1;
        Neighbour found = FindNearest(c, hint);
        // A hint at the cheapest cost was counted twice.
        if (found.Ties > 1 && hint > c && hint < N && PairCost(Slot[c], Likely[c]) == found.Cost)
            --found.Ties;
        SetCost(c, found.Cost, found.Number);
        Standing[c] = found.Ties > 1 ? Unsure : Sure;
    }

    // Records the cluster in `slot`, numbered `number`, as record `index`.
    void Record(ClusterRecord& record, std::int32_t index, std::int32_t slot, std::int32_t number)
    {
        record = {Sum0[slot],    Sum1[slot],    Sum2[slot], Count[slot],   Centre0[slot],
                  Centre1[slot], Centre2[slot], slot,       Arrival[slot], number,
                  LastRecord[slot]};
        LastRecord[slot] = index;
        LastBlockRecord[slot / Lanes] = index;
    }
    const ClusterRecord& RecordAt(std::int32_t index) const
    {
        const MergeRecord& merge = Merges[static_cast<std::size_t>(index / 3)];
        return index % 3 == 0 ? merge.Removed : index % 3 == 1 ? merge.Changed : merge.Moved;
    }

    // The merge cost of the cluster in slot a and a recorded cluster, or CostCap + 1 when
    // the first bound shows it to be above `limit`.
    std::uint32_t RecordCost(std::int32_t a, const ClusterRecord& r, std::uint32_t limit) const
    {
        const double d0 = Centre0[a] - r.Centre0, d1 = Centre1[a] - r.Centre1, d2 = Centre2[a] - r.Centre2;
        const double fewer = static_cast<double>(std::min(Count[a], r.Count));
        const double reach = (static_cast<double>(limit) + 2) * 1.0001 + 1;
        if (fewer * fewer * (d0 * d0 + d1 * d1 + d2 * d2) > reach * reach)
            return static_cast<std::uint32_t>(CostCap + 1);
        return CostOf(Sum0[a], Sum1[a], Sum2[a], Count[a], Centre0[a], Centre1[a], Centre2[a], r.Sum0, r.Sum1, r.Sum2,
                      r.Count, r.Centre0, r.Centre1, r.Centre2);
    }

    // Appends the clusters numbered above c that cost exactly `cost` to merge with it
    // (cost: c's cheapest, so the search's reach holds them all).
    template <typename Found>
    void ClustersAt(std::int32_t c, std::uint32_t cost, Found&& found) const
    {
        const std::int32_t own = Slot[c];
        const SearchState state{c,     own, {Point0[own], Point1[own], Point2[own]}, Inverse[own], Weight[own],
                                cost,  N,   ReachScale(std::uint64_t{cost} + 2)};
        ForSupersInReach<false>(state, c, [&](std::int32_t super) {
            std::uint32_t blockMask = SearchMaskIn<false>(Blocks, super * Lanes, state, c);
            while (blockMask) {
                const std::int32_t block = super * Lanes + std::countr_zero(blockMask);
                blockMask &= blockMask - 1;
                for (std::int32_t s = block * Lanes; s < (block + 1) * Lanes; ++s)
                    if (Number[s] > c && PairCost(own, s) == cost)
                        found(s);
            }
        });
    }

    // The neighbour that c, the cheapest cluster and Unsure, would point at had it made
    // every search at once, after `merges` merges. Only clusters at most as expensive as
    // its cost can have been that neighbour at any time since the search it put off
    // (Anchor): those there now, at its cost, and those the merges since then removed,
    // changed or moved below it. Between them the choices are replayed: a search takes
    // the cheapest, the lowest number on a tie; an arriving cluster is taken when strictly
    // cheaper; the neighbour's removal, change or move makes the cluster search again.
    std::int32_t EarlyChoice(std::int32_t c, std::int32_t merges) const
    {
        struct Candidate {
            std::int32_t Slot, Arrival, End, EndNumber; // End: the merge that took it away
            std::uint32_t Cost;
        };
        struct Move {
            std::int32_t Slot, Arrival, Merge, From;
        };
        const std::int32_t own = Slot[c], anchor = Anchor[c];
        const std::uint32_t cost = Cost[c];
        constexpr std::int32_t Never = std::numeric_limits<std::int32_t>::max();
        std::vector<Candidate> candidates;
        std::vector<Move> moves;
        std::vector<std::int32_t> times;
        auto same = [](const Candidate& a, const Move& m) { return a.Slot == m.Slot && a.Arrival == m.Arrival; };
        try {
            ClustersAt(c, cost, [&](std::int32_t s) { candidates.push_back({s, Arrival[s], Never, Number[s], cost}); });
            // The records since the anchor of the slots whose history lies within reach.
            const float point[3] = {Point0[own], Point1[own], Point2[own]};
            const float scale = ReachScale(std::uint64_t{cost} + 2);
            for (std::int32_t first = 0; first < SuperCount * Lanes; first += Lanes) {
                std::uint32_t mask = History.SearchMask(first, point, Inverse[own], scale, c);
                while (mask) {
                    const std::int32_t block = first + std::countr_zero(mask);
                    mask &= mask - 1;
                    if (LastBlockRecord[block] < 3 * anchor)
                        continue;
                    for (std::int32_t s = block * Lanes; s < (block + 1) * Lanes; ++s)
                        for (std::int32_t i = LastRecord[s]; i >= 3 * anchor; i = RecordAt(i).Previous) {
                            const ClusterRecord& r = RecordAt(i);
                            const std::int32_t j = i / 3 + 1;
                            if (i % 3 == 2 && Merges[static_cast<std::size_t>(j - 1)].MovedTo > c) {
                                moves.push_back({r.Slot, r.Arrival, j, r.Number});
                            } else if (r.Number > c) {
                                const std::uint32_t k = RecordCost(own, r, cost);
                                if (k <= cost)
                                    candidates.push_back({r.Slot, r.Arrival, j, r.Number, k});
                            }
                        }
                }
            }
            // Only the moves of candidates matter.
            std::erase_if(moves, [&](const Move& m) {
                return std::none_of(candidates.begin(), candidates.end(), [&](const Candidate& a) { return same(a, m); });
            });
            for (const Candidate& a : candidates) {
                if (a.Arrival > anchor)
                    times.push_back(a.Arrival);
                if (a.End != Never)
                    times.push_back(a.End);
            }
            for (const Move& m : moves)
                times.push_back(m.Merge);
        } catch (const std::bad_alloc&) {
            return -1; // no memory for the replay
        }
        auto alive = [](const Candidate& a, std::int32_t t) { return a.Arrival <= t && t < a.End; };
        auto numberAt = [&](const Candidate& a, std::int32_t t) {
            std::int32_t number = a.EndNumber, when = Never;
            for (const Move& m : moves)
                if (same(a, m) && m.Merge > t && m.Merge < when) {
                    when = m.Merge;
                    number = m.From;
                }
            return number;
        };
        auto search = [&](std::int32_t t) {
            std::int32_t pick = -1;
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(candidates.size()); ++i) {
                const Candidate& a = candidates[static_cast<std::size_t>(i)];
                if (!alive(a, t))
                    continue;
                if (pick < 0 || a.Cost < candidates[static_cast<std::size_t>(pick)].Cost ||
                    (a.Cost == candidates[static_cast<std::size_t>(pick)].Cost &&
                     numberAt(a, t) < numberAt(candidates[static_cast<std::size_t>(pick)], t)))
                    pick = i;
            }
            return pick;
        };
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        std::int32_t pick = search(anchor);
        for (std::int32_t t : times) {
            if (pick >= 0) {
                const Candidate& held = candidates[static_cast<std::size_t>(pick)];
                const bool moved = std::any_of(moves.begin(), moves.end(),
                                               [&](const Move& m) { return m.Merge == t && same(held, m); });
                if (held.End == t || moved) {
                    pick = search(t);
                    continue;
                }
            }
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(candidates.size()); ++i) {
                const Candidate& a = candidates[static_cast<std::size_t>(i)];
                if (a.Arrival == t && alive(a, t) &&
                    (pick < 0 || a.Cost < candidates[static_cast<std::size_t>(pick)].Cost))
                    pick = i;
            }
        }
        if (pick < 0 || candidates[static_cast<std::size_t>(pick)].End != Never)
            return Nearest[c]; // not reached: the choice is always one of the clusters there now
        return candidates[static_cast<std::size_t>(pick)].EndNumber;
    }

    // Merges cluster d into f, moves the last cluster into number d, and gives the new
    // last cluster no neighbour (steps 2 and 3 of a merge).
    void MergeAndMove(std::int32_t d, std::int32_t f, std::int32_t merge)
    {
        const std::int32_t sd = Slot[d], sf = Slot[f];
        MergeRecord& record = Merges[static_cast<std::size_t>(merge - 1)];
        const std::int32_t first = 3 * (merge - 1);
        Record(record.Removed, first, sd, d);
        Record(record.Changed, first + 1, sf, f);
        Arrival[sf] = merge;
        Sum0[sf] += Sum0[sd];
        Sum1[sf] += Sum1[sd];
        Sum2[sf] += Sum2[sd];
        Count[sf] += Count[sd];
        Refresh(sf);
        History.Widen(sf / Lanes, Point0[sf], Point1[sf], Point2[sf]);
        Number[sd] = -1;
        SlotCost[sd] = 0;
        Point(d, -1);
        --N;
        const std::int32_t moved = Slot[N];
        Number[moved] = d;
        Slot[d] = moved;
        WriteCost(d, Cost[N]);
        const std::int32_t movedTarget = Nearest[N];
        Point(N, -1);
        Point(d, movedTarget);
        WriteCost(N, NoNeighbour);
        Standing[d] = Standing[N];
        Anchor[d] = Anchor[N];
        Likely[d] = Likely[N];
        Record(record.Moved, first + 2, moved, N);
        record.MovedTo = d;
        RefreshGroups(sd / Lanes, sf / Lanes, moved / Lanes);
        SetCost(N - 1, NoNeighbour, N);
        Standing[N - 1] = Sure;
    }

private:
    struct SearchState {
        std::int32_t C;
        std::int32_t OwnSlot;
        float Point[3];
        float OwnInverse;
        float OwnWeight;
        std::uint32_t Best;
        std::int32_t BestNumber;
        float Scale; // ReachScale(Best + 2)
        std::int32_t Ties = 0;
    };

    // Calls visit(super) for every superblock that the chunks' and the superblocks' boxes
    // put within the search's reach. A visit may narrow the reach (the search's bound): the
    // superblocks of each chunk are chosen when the chunk is reached.
    template <bool Wide, typename Visit>
    [[gnu::always_inline]] void ForSupersInReach(const SearchState& state, std::int32_t c, Visit&& visit) const
    {
        std::uint32_t chunkMask = SearchMaskIn<Wide>(Chunks, 0, state, c);
        while (chunkMask) {
            const std::int32_t first = std::countr_zero(chunkMask) * Lanes;
            chunkMask &= chunkMask - 1;
            std::uint32_t superMask = SearchMaskIn<Wide>(Supers, first, state, c);
            while (superMask) {
                const std::int32_t super = first + std::countr_zero(superMask);
                superMask &= superMask - 1;
                visit(super);
            }
        }
    }

    // The lane tests of one form, chosen at compile time. The wide ones are functions of
    // their own, compiled for 512-bit vectors and called only on processors that have them.
    template <bool Wide>
    [[gnu::always_inline]] static std::uint32_t SearchMaskIn(const Groups& groups, std::int32_t first,
                                                             const SearchState& state, std::int32_t c)
    {
#if QOB_WIDE_LANES
        if constexpr (Wide)
            return groups.SearchMaskWide(first, state.Point, state.OwnInverse, state.Scale, c);
#endif
        return groups.SearchMask(first, state.Point, state.OwnInverse, state.Scale, c);
    }
    template <bool Wide>
    [[gnu::always_inline]] static std::uint32_t OfferMaskIn(const Groups& groups, std::int32_t first,
                                                            const float point[3], float inverseX, std::int32_t x)
    {
#if QOB_WIDE_LANES
        if constexpr (Wide)
            return groups.OfferMaskWide(first, point, inverseX, x);
#endif
        return groups.OfferMask(first, point, inverseX, x);
    }
    template <bool Wide>
    [[gnu::always_inline]] void ScanBlockIn(SearchState& state, std::int32_t block) const
    {
#if QOB_WIDE_LANES
        if constexpr (Wide)
            return ScanBlockWide(state, block);
#endif
        ScanBlock(state, block);
    }
    // The blocks of a superblock that may hold a cluster within reach, but `skipBlock`.
    template <bool Wide>
    [[gnu::always_inline]] void ScanSuperIn(SearchState& state, std::int32_t super, std::int32_t skipBlock) const
    {
        std::uint32_t mask = SearchMaskIn<Wide>(Blocks, super * Lanes, state, state.C);
        while (mask) {
            const std::int32_t block = super * Lanes + std::countr_zero(mask);
            mask &= mask - 1;
            if (block != skipBlock)
                ScanBlockIn<Wide>(state, block);
        }
    }
    template <bool Wide>
    [[gnu::always_inline]] void OfferInBlockIn(std::int32_t block, std::int32_t x, std::int32_t xs,
                                               const float point[3], float inverseX, std::vector<Taker>& takers) const
    {
#if QOB_WIDE_LANES
        if constexpr (Wide)
            return OfferInBlockWide(block, x, xs, point, inverseX, takers);
#endif
        OfferInBlock(block, x, xs, point, inverseX, takers);
    }

#if QOB_WIDE_LANES
    // OfferInBlock with the 16 lanes in one 512-bit vector.
    [[gnu::target("avx512f")]] void OfferInBlockWide(std::int32_t block, std::int32_t x, std::int32_t xs,
                                                     const float point[3], float inverseX,
                                                     std::vector<Taker>& takers) const
    {
        const std::int32_t s0 = block * Lanes;
        const __m512 d0 = _mm512_sub_ps(_mm512_loadu_ps(&Point0[s0]), _mm512_set1_ps(point[0]));
        const __m512 d1 = _mm512_sub_ps(_mm512_loadu_ps(&Point1[s0]), _mm512_set1_ps(point[1]));
        const __m512 d2 = _mm512_sub_ps(_mm512_loadu_ps(&Point2[s0]), _mm512_set1_ps(point[2]));
        const __m512 reach = _mm512_mul_ps(_mm512_loadu_ps(&OfferScale[s0]),
                                           Groups::LargerWide(_mm512_set1_ps(inverseX), _mm512_loadu_ps(&Inverse[s0])));
        const __m512 squared =
            _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(d0, d0), _mm512_mul_ps(d1, d1)), _mm512_mul_ps(d2, d2));
        const __m512i numbers = _mm512_loadu_si512(&Number[s0]);
        const __mmask16 below = _mm512_cmpge_epi32_mask(numbers, _mm512_setzero_si512()) &
                                _mm512_cmplt_epi32_mask(numbers, _mm512_set1_epi32(x));
        AddTakers(_mm512_mask_cmp_ps_mask(below, squared, Groups::ReachLimitWide(reach), _CMP_LE_OQ), s0, xs, takers);
    }

    // ScanBlock with the 16 lanes in one 512-bit vector.
    [[gnu::target("avx512f")]] void ScanBlockWide(SearchState& state, std::int32_t block) const
    {
        const std::int32_t first = block * Lanes;
        const __m512 d0 = _mm512_sub_ps(_mm512_loadu_ps(&Point0[first]), _mm512_set1_ps(state.Point[0]));
        const __m512 d1 = _mm512_sub_ps(_mm512_loadu_ps(&Point1[first]), _mm512_set1_ps(state.Point[1]));
        const __m512 d2 = _mm512_sub_ps(_mm512_loadu_ps(&Point2[first]), _mm512_set1_ps(state.Point[2]));
        const __m512 scale = _mm512_set1_ps(state.Scale), own = _mm512_set1_ps(state.OwnInverse);
        const __m512 inverse = _mm512_loadu_ps(&Inverse[first]);
        const __m512 reach = _mm512_min_ps(
            _mm512_mul_ps(scale, Groups::LargerWide(own, inverse)),
            Groups::CloseReachWide(scale, own, inverse, _mm512_set1_ps(state.OwnWeight), _mm512_loadu_ps(&Weight[first])));
        const __m512 squared =
            _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(d0, d0), _mm512_mul_ps(d1, d1)), _mm512_mul_ps(d2, d2));
        const __mmask16 above = _mm512_cmpgt_epi32_mask(_mm512_loadu_si512(&Number[first]), _mm512_set1_epi32(state.C));
        std::uint32_t mask = _mm512_mask_cmp_ps_mask(above, squared, Groups::ReachLimitWide(reach), _CMP_LE_OQ);
        while (mask) {
            const std::int32_t s = first + std::countr_zero(mask);
            mask &= mask - 1;
            Consider(state, s, Number[s]);
        }
    }
#endif

    void ScanBlock(SearchState& state, std::int32_t block) const
    {
        const std::int32_t first = block * Lanes;
#if defined(__SSE2__)
        const __m128 p0 = _mm_set1_ps(state.Point[0]), p1 = _mm_set1_ps(state.Point[1]),
                     p2 = _mm_set1_ps(state.Point[2]);
        const __m128 own = _mm_set1_ps(state.OwnInverse), scale = _mm_set1_ps(state.Scale);
        const __m128 ownWeight = _mm_set1_ps(state.OwnWeight);
        const __m128i number = _mm_set1_epi32(state.C);
        std::uint32_t mask = 0;
        for (std::int32_t q = 0; q < Lanes; q += 4) {
            const std::int32_t s = first + q;
            const __m128 d0 = _mm_sub_ps(_mm_loadu_ps(&Point0[s]), p0), d1 = _mm_sub_ps(_mm_loadu_ps(&Point1[s]), p1),
                         d2 = _mm_sub_ps(_mm_loadu_ps(&Point2[s]), p2);
            const __m128 inverse = _mm_loadu_ps(&Inverse[s]);
            const __m128 reach =
                _mm_min_ps(_mm_mul_ps(scale, LargerLanes(own, inverse)),
                           CloseReachLanes(scale, own, inverse, ownWeight, _mm_loadu_ps(&Weight[s])));
            const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d0, d0), _mm_mul_ps(d1, d1)), _mm_mul_ps(d2, d2));
            const __m128i above =
                _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&Number[s])), number);
            const __m128 near = _mm_cmple_ps(squared, ReachLimitLanes(reach));
            mask |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_and_ps(near, _mm_castsi128_ps(above)))) << q;
        }
#else
        std::int32_t keep[Lanes];
        for (std::int32_t j = 0; j < Lanes; ++j) {
            const std::int32_t s = first + j;
            const float d0 = Point0[s] - state.Point[0], d1 = Point1[s] - state.Point[1],
                        d2 = Point2[s] - state.Point[2];
            const float reach =
                std::min(state.Scale * Larger(state.OwnInverse, Inverse[s]),
                         CloseReach(state.Scale, state.OwnInverse, Inverse[s], state.OwnWeight, Weight[s]));
            keep[j] = static_cast<std::int32_t>(Number[s] > state.C) &
                      static_cast<std::int32_t>(d0 * d0 + d1 * d1 + d2 * d2 <= reach * reach * ReachSlack + ReachMargin);
        }
        std::uint32_t mask = Groups::PackMask(keep);
#endif
        while (mask) {
            const std::int32_t s = first + std::countr_zero(mask);
            mask &= mask - 1;
            Consider(state, s, Number[s]);
        }
    }

    void Consider(SearchState& state, std::int32_t s, std::int32_t k) const
    {
        const std::uint32_t cost = PairCost(state.OwnSlot, s);
        if (cost < state.Best) {
            state.Best = cost;
            state.BestNumber = k;
            state.Scale = ReachScale(std::uint64_t{cost} + 2);
            state.Ties = 1;
        } else if (cost == state.Best) {
            state.BestNumber = std::min(state.BestNumber, k);
            ++state.Ties;
        }
    }

    void OfferInBlock(std::int32_t block, std::int32_t x, std::int32_t xs, const float point[3], float inverseX,
                      std::vector<Taker>& takers) const
    {
        const std::int32_t first = block * Lanes;
        const float p0 = point[0], p1 = point[1], p2 = point[2];
        std::int32_t keep[Lanes];
        for (std::int32_t j = 0; j < Lanes; ++j) {
            const std::int32_t s = first + j;
            const float d0 = Point0[s] - p0, d1 = Point1[s] - p1, d2 = Point2[s] - p2;
            const float reach = OfferScale[s] * Larger(inverseX, Inverse[s]);
            keep[j] = static_cast<std::int32_t>(Number[s] >= 0) & static_cast<std::int32_t>(Number[s] < x) &
                      static_cast<std::int32_t>(d0 * d0 + d1 * d1 + d2 * d2 <= reach * reach * ReachSlack + ReachMargin);
        }
        AddTakers(Groups::PackMask(keep), first, xs, takers);
    }

    // The clusters of the slots first + j, for each bit j of `mask`, whose cost to the
    // cluster in slot xs is below their own cost: they take its offer.
    void AddTakers(std::uint32_t mask, std::int32_t first, std::int32_t xs, std::vector<Taker>& takers) const
    {
        for (; mask; mask &= mask - 1) {
            const std::int32_t s = first + std::countr_zero(mask);
            const std::int32_t c = Number[s];
            const std::uint32_t cost = PairCost(s, xs);
            if (cost < Cost[c])
                takers.push_back({c, cost});
        }
    }
};

// One search a merge asks for: the cluster and the likely winner it starts from.
struct SearchJob {
    std::int32_t C = 0;
    std::int32_t Hint = -1;
};

// The key of a 6-5-5 cell in Z-order: blue's top bit, then blue's, green's and red's bits
// from the top down, interleaved, so that cells close in colour get close keys.
std::uint32_t ZOrderKey(std::uint32_t cell)
{
    const unsigned blue = cell >> 10, green = (cell >> 5) & 31, red = cell & 31;
    unsigned key = 0;
    for (int bit = 5; bit >= 0; --bit) {
        key = key << 1 | (blue >> bit & 1);
        if (bit < 5)
            key = (key << 2) | (green >> bit & 1) << 1 | (red >> bit & 1);
    }
    return key;
}

// The cell of a pixel and its contribution to the cell's sums: blue weighs 2.5
// (trunc(2.5 x blue) = 5 x blue / 2).
inline std::uint32_t CellOf(const std::uint8_t* pixel)
{
    return (pixel[0] >> 2) << 10 | (pixel[1] >> 3) << 5 | (pixel[2] >> 3);
}

// Pictures of at most this many pixels find their occupied cells by sorting the pixels'
// cells, instead of through tables of all 65536 cells whose set-up would cost more than
// the whole reduction of such a picture.
constexpr std::uint64_t SmallPicture = 4096;


// Steps 1 and 2 for a small picture: the clusters of the occupied cells, numbered in cell
// order and placed in slots in the Z-order of their cells, as the tables give them.
bool ClustersOfSmallPicture(const PackedPicture& picture, Clusters& clusters, std::int32_t& count)
{
    const std::uint64_t pixels = std::uint64_t{picture.Width} * picture.Height;
    // Each pixel as cell << 24 | blue << 16 | green << 8 | red: sorted, a cell's pixels
    // are next to each other and the cells come in order.
    std::vector<std::uint64_t> keyed;
    if (!ReductionStorage(keyed, pixels))
        return false;
    const std::uint8_t* pixel = picture.Pixels;
    for (std::uint64_t k = 0; k < pixels; ++k, pixel += 3)
        keyed[k] = std::uint64_t{CellOf(pixel)} << 24 | std::uint64_t{pixel[0]} << 16 | pixel[1] << 8 | pixel[2];
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::uint64_t> sum0, sum1, sum2, cellCount;
    std::vector<std::uint32_t> zOrder; // Z-order key << 16 | cluster number
    if (!ReductionStorage(sum0, pixels) || !ReductionStorage(sum1, pixels) || !ReductionStorage(sum2, pixels) ||
        !ReductionStorage(cellCount, pixels) || !ReductionStorage(zOrder, pixels))
        return false;
    std::int32_t n = 0;
    for (std::uint64_t k = 0; k < pixels; ++k) {
        const auto cell = static_cast<std::uint32_t>(keyed[k] >> 24);
        if (k == 0 || cell != static_cast<std::uint32_t>(keyed[k - 1] >> 24)) {
            zOrder[static_cast<std::size_t>(n)] = ZOrderKey(cell) << 16 | static_cast<std::uint32_t>(n);
            ++n;
        }
        const std::size_t c = static_cast<std::size_t>(n - 1);
        sum0[c] += 5 * (keyed[k] >> 16 & 0xFF) / 2;
        sum1[c] += keyed[k] >> 8 & 0xFF;
        sum2[c] += keyed[k] & 0xFF;
        ++cellCount[c];
    }
    std::sort(zOrder.begin(), zOrder.begin() + n);
    if (!clusters.Allocate(static_cast<std::uint64_t>(n)))
        return false;
    for (std::int32_t slot = 0; slot < n; ++slot) {
        const auto number = static_cast<std::int32_t>(zOrder[static_cast<std::size_t>(slot)] & 0xFFFF);
        const auto c = static_cast<std::size_t>(number);
        clusters.Place(slot, number, sum0[c], sum1[c], sum2[c], cellCount[c]);
    }
    count = n;
    return true;
}

// Steps 1 and 2 through tables of all 65536 cells.
bool ClustersOfPicture(const PackedPicture& picture, Clusters& clusters, std::int32_t& count)
{
    // Step 1.
    std::vector<std::uint64_t> cellSum0, cellSum1, cellSum2;
    std::vector<std::uint32_t> cellCount;
    if (!ReductionStorage(cellSum0, CellCount) || !ReductionStorage(cellSum1, CellCount) ||
        !ReductionStorage(cellSum2, CellCount) || !ReductionStorage(cellCount, CellCount))
        return false;

    // Step 2: every pixel into its cell.
    const std::uint64_t pixels = std::uint64_t{picture.Width} * picture.Height;
    const std::uint8_t* pixel = picture.Pixels;
    for (std::uint64_t k = 0; k < pixels; ++k, pixel += 3) {
        const std::uint32_t cell = CellOf(pixel);
        cellSum0[cell] += 5 * pixel[0] / 2;
        cellSum1[cell] += pixel[1];
        cellSum2[cell] += pixel[2];
        ++cellCount[cell];
    }
    std::int32_t occupied = 0;
    for (std::uint32_t cell = 0; cell < CellCount; ++cell)
        occupied += cellCount[cell] != 0;

    // The occupied cells packed to the front in cell order give the cluster numbers. The
    // slots follow the Z-order of the cells, so that a block of slots is a compact box of
    // colours.
    std::vector<std::int32_t> cellInZOrder;
    if (!clusters.Allocate(static_cast<std::uint64_t>(occupied)) ||
        !ReductionStorage(cellInZOrder, CellCount, std::int32_t{-1}))
        return false;
    for (std::uint32_t cell = 0; cell < CellCount; ++cell)
        if (cellCount[cell] != 0)
            cellInZOrder[ZOrderKey(cell)] = static_cast<std::int32_t>(cell);
    std::vector<std::int32_t> numberOfCell;
    if (!ReductionStorage(numberOfCell, CellCount, std::int32_t{-1}))
        return false;
    std::int32_t n = 0;
    for (std::uint32_t cell = 0; cell < CellCount; ++cell)
        if (cellCount[cell] != 0)
            numberOfCell[cell] = n++;
    std::int32_t slot = 0;
    for (std::uint32_t key = 0; key < CellCount; ++key) {
        const std::int32_t cell = cellInZOrder[key];
        if (cell < 0)
            continue;
        clusters.Place(slot++, numberOfCell[static_cast<std::uint32_t>(cell)], cellSum0[cell], cellSum1[cell],
                       cellSum2[cell], cellCount[cell]);
    }
    count = n;
    return true;
}

} // namespace

int OptimalColourMapper(WindowHandle window, const PackedPicture& picture, unsigned maxColours,
                        std::vector<ColourTriple>& palette, std::uint8_t* indices)
{
    // Steps 1 and 2: every pixel into its 6-5-5 cell, every occupied cell a cluster.
    SquaresTable();
    Clusters clusters;
    std::int32_t n = 0;
    const bool small = std::uint64_t{picture.Width} * picture.Height <= SmallPicture;
    if (!(small ? ClustersOfSmallPicture(picture, clusters, n) : ClustersOfPicture(picture, clusters, n)))
        return QuantiseInitFailed;
    clusters.N = n;
    clusters.RefreshAllGroups();
    clusters.History = clusters.Blocks;

    // Step 3.
    if (n > QuestionLimit && !MessagesGoToLog()) {
        const int answer = ThePlatform().MessageBox(
            window,
            FormatText("WARNING!\nThere are %d colours in this file!\nThis will take a lot of time\n"
                       "Do you wish to continue?",
                       n - 1),
            "Quantisation", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        if (answer == IDNO)
            return QuantiseUserAbort;
    }

#if QOB_WIDE_LANES
    clusters.WideLanes = !OptimalMapperNarrowLanes && __builtin_cpu_supports("avx512f");
#endif
    // Step 5: every cluster's cheapest neighbour above it. These searches only read the
    // clusters, so with many clusters a helper thread searches beside this one, each
    // taking the next band of numbers, and the results are recorded afterwards in number
    // order, as one thread records them. Only this thread shows the progress, for every
    // number in order; without a helper it searches alone.
    ShowStatusText(window, "Entering Quantisation Stage 1");
    const std::int32_t searches = n - 1;
    int lastPercent = 0;
    std::int32_t progressShown = 0; // progress shown for the numbers below this one
    auto showProgressTo = [&](std::int32_t end) {
        for (; progressShown < end; ++progressShown) {
            const int percent = static_cast<int>(std::int64_t{progressShown} * 100 / (n - 1));
            if (percent > lastPercent) {
                lastPercent = percent;
                ShowStatusText(window, FormatText("Quantisation Stage 1: %d%%", percent));
            }
        }
    };
    std::vector<Clusters::Neighbour> found;
    std::atomic<std::int32_t> nextBand{0};
    auto searchBands = [&clusters, &found, &nextBand, searches](auto beforeBand) {
        for (;;) {
            const std::int32_t first = nextBand.fetch_add(SearchBand, std::memory_order_relaxed);
            if (first >= searches)
                return;
            beforeBand(first);
            const std::int32_t last = std::min(searches, first + SearchBand);
            for (std::int32_t j = first; j < last; ++j)
                found[static_cast<std::size_t>(j)] = clusters.FindNearest(j);
        }
    };
    std::thread helper;
    if (searches >= TwoThreadSearches && !OptimalMapperOneThread) {
        try {
            found.resize(static_cast<std::size_t>(searches));
            helper = std::thread([&searchBands] { searchBands([](std::int32_t) {}); });
        } catch (const std::exception&) {
            // No memory or no thread to be had: this thread searches alone.
        }
    }
    if (helper.joinable()) {
        searchBands([&showProgressTo](std::int32_t first) { showProgressTo(first); });
        helper.join();
        showProgressTo(searches);
        for (std::int32_t j = 0; j < searches; ++j)
            clusters.SetCost(j, found[static_cast<std::size_t>(j)].Cost, found[static_cast<std::size_t>(j)].Number);
    } else {
        for (std::int32_t j = 0; j < searches; ++j) {
            showProgressTo(j + 1);
            clusters.Search(j);
        }
    }
    std::vector<Clusters::Neighbour>().swap(found);
    clusters.SetCost(n - 1, NoNeighbour, n);

    // Step 6: merge the cheapest pair until K clusters remain. The clusters whose searches
    // a merge asks for are gathered first (a search changes only its own cluster's link,
    // so each step's clusters are known when the merge starts).
    std::vector<SearchJob> jobs;
    std::vector<std::int32_t> list;
    std::vector<Clusters::Taker> takers;
    std::vector<std::int32_t> offerBlocks;
    if (!ReductionStorage(jobs, static_cast<std::uint64_t>(n) + 2) ||
        !ReductionStorage(list, static_cast<std::uint64_t>(n)) ||
        !ReductionStorage(takers, static_cast<std::uint64_t>(n)) ||
        !ReductionStorage(offerBlocks, static_cast<std::uint64_t>(clusters.SuperCount) * Lanes))
        return QuantiseInitFailed;
    // Each keeps its room: no list of one step is longer than n, and an offer meets
    // every cluster and every block at most once.
    list.clear();
    takers.clear();
    offerBlocks.clear();
    const auto k = static_cast<std::int32_t>(maxColours);
    const std::vector<std::int32_t>& nearest = clusters.Nearest;
    std::int32_t merges = 0;
    while (clusters.N > k) {
        ShowStatusText(window, FormatText("Stage 2: Reducing Colours %d Down to %d", clusters.N, k));
        // 2. The cheapest cluster, the lowest number on a tie, merges into its neighbour;
        // 3. the last cluster takes its number.
        // Put-off searches run when their bound is the smallest cost; after them the
        // cheapest cluster's cost is its true cost.
        std::int32_t d = clusters.Cheapest();
        while (clusters.Standing[d] == Clusters::Waiting) {
            clusters.Settle(d);
            d = clusters.Cheapest();
        }
        const std::int32_t f = clusters.Standing[d] == Clusters::Sure ? nearest[d] : clusters.EarlyChoice(d, merges);
        if (f < 0)
            return QuantiseInitFailed;
        clusters.MergeAndMove(d, f, ++merges);
        const std::int32_t count = clusters.N; // the moved cluster's old number
        // The cluster that absorbed d is the likely new neighbour of those that pointed at d.
        const std::int32_t merged = f == count ? d : f;
        std::int32_t jobCount = 0;
        auto add = [&jobs, &jobCount](std::int32_t c, std::int32_t hint) {
            jobs[static_cast<std::size_t>(jobCount)].C = c;
            jobs[static_cast<std::size_t>(jobCount)].Hint = hint;
            ++jobCount;
        };
        auto addList = [&add, &list, merged] {
            for (std::int32_t c : list)
                add(c, merged);
            list.clear();
        };
        // 4.
        clusters.PointingAt(count, 0, d, list);
        for (std::int32_t c : list)
            clusters.Point(c, d);
        list.clear();
        // 5.
        clusters.PointingAt(count, d + 1, count, list);
        addList();
        // 6.
        add(d, -1);
        // 7.
        clusters.PointingAt(d, 0, d, list);
        addList();
        // 8: f, unless step 5 searches it already, and the clusters below f that point at
        // it. Those that steps 5 to 7 make point at f would search again with nothing
        // changed since, so their results stand.
        if (f != count) {
            if (!(f > d && nearest[f] == count))
                add(f, -1);
            clusters.PointingAt(f, 0, f, list);
            addList();
        }
        // The moved and the merged cluster search now (their costs changed); the others
        // put their searches off.
        for (std::int32_t j = 0; j < jobCount; ++j) {
            const SearchJob& job = jobs[static_cast<std::size_t>(j)];
            if (job.C == d || job.C == merged) {
                const Clusters::Neighbour result = clusters.FindNearest(job.C, job.Hint);
                clusters.SetCost(job.C, result.Cost, result.Number);
                clusters.Standing[job.C] = Clusters::Sure;
            } else {
                clusters.PutOff(job.C, merges, job.Hint);
            }
        }
        // A cluster's cost never exceeds its cost to any cluster above it (searches are
        // exact, offers only lower it, and every cluster whose neighbour changed has just
        // searched again or waits with a lower bound). So an offer of an unchanged cluster
        // finds no taker: only the merged cluster is offered, at number d when it was the
        // last one, else at f.
        clusters.FindTakers(merged, takers, offerBlocks);
        clusters.TakeOffer(merged, takers, offerBlocks);
    }

    // Step 7: component 0 back from 2.5-weighted units.
    palette.clear();
    for (std::int32_t c = 0; c < clusters.N; ++c) {
        const std::int32_t s = clusters.Slot[c];
        const std::uint64_t count = clusters.Count[s], half = count / 2;
        // The product is rounded on its own (a statement of its own, so no compiler fuses
        // it with the addition into one multiply-add, whose single rounding could differ).
        const double scaled = 0.4 * static_cast<double>(clusters.Sum0[s]);
        const double blue = (scaled + static_cast<double>(half)) / static_cast<double>(count);
        palette.push_back({static_cast<std::uint8_t>(blue),
                           static_cast<std::uint8_t>((clusters.Sum1[s] + half) / count),
                           static_cast<std::uint8_t>((clusters.Sum2[s] + half) / count)});
    }

    // Step 8.
    return DitherMapToPalette(picture, palette, indices) < 0 ? QuantiseMapFailed : QuantiseOk;
}
