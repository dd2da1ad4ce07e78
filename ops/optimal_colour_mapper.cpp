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
// To use it a whole group at a time, the clusters keep the places ("slots") they got
// from the cell order, which keeps nearby colours together, and only their numbers change
// when the last cluster moves. Slots form blocks of 16 and superblocks of 256 with the
// bounding box of their centres, their smallest count, their lowest and highest numbers
// and an upper bound of their members' costs. A group whose box lies beyond the reach of
// the bound is skipped whole. Every decision is taken on exact costs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "collections/batch.h"
#include "core/current_image.h"
#include "core/text.h"
#include "ops/colour_reduction.h"
#include "ops/colour_reduction_storage.h"

namespace {

constexpr std::uint32_t NoNeighbour = 0xFFFFFFFF;
constexpr std::uint64_t CostCap = 0xFFFFFFFE;
constexpr std::uint32_t CellCount = 65536;
constexpr int QuestionLimit = 600;

// Margins that cover the rounding of the double arithmetic of the bound many times over.
constexpr double Slack = 1.0 + 1e-9;
constexpr double SquareSlack = 1e-6;
constexpr double Infinity = std::numeric_limits<double>::infinity();

constexpr std::int32_t BlockSlots = 16;
constexpr std::int32_t SuperBlocks = 16; // blocks in a superblock

// The distance of rounded centres beyond which a candidate of inverse count `inverse`
// cannot cost `limit` or less against a cluster of inverse count `own`: from
// cost >= ns x |b - a| - 2. Infinite when nothing may be skipped (a capped cost can tie).
inline double Reach(double limit, double own, double inverse)
{
    if (limit >= static_cast<double>(CostCap))
        return Infinity;
    return (limit + 2.0) * std::max(own, inverse) * Slack + 1e-6;
}

inline bool Beyond(double squaredDistance, double reach)
{
    return squaredDistance > reach * reach * Slack + SquareSlack;
}

// A group of slots: the bounding box of its live members' centres and what the bound needs.
struct Group {
    double Low[3], High[3];
    double MaxInverse;       // 1 / the smallest count
    std::int32_t MinNumber;  // lowest cluster number (INT32_MAX when empty)
    std::int32_t MaxNumber;  // highest cluster number (-1 when empty)
    std::uint32_t MaxCost;   // at least the cost of every member

    void Clear()
    {
        for (int k = 0; k < 3; ++k) {
            Low[k] = Infinity;
            High[k] = -Infinity;
        }
        MaxInverse = 0;
        MinNumber = std::numeric_limits<std::int32_t>::max();
        MaxNumber = -1;
        MaxCost = 0;
    }
    void Include(const Group& other)
    {
        for (int k = 0; k < 3; ++k) {
            Low[k] = std::min(Low[k], other.Low[k]);
            High[k] = std::max(High[k], other.High[k]);
        }
        MaxInverse = std::max(MaxInverse, other.MaxInverse);
        MinNumber = std::min(MinNumber, other.MinNumber);
        MaxNumber = std::max(MaxNumber, other.MaxNumber);
        MaxCost = std::max(MaxCost, other.MaxCost);
    }
    // Squared distance from a point to the box (infinite for an empty box).
    double SquaredDistance(const std::array<double, 3>& point) const
    {
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            const double below = Low[k] - point[k], above = point[k] - High[k];
            const double gap = std::max({below, above, 0.0});
            sum += gap * gap;
        }
        return sum;
    }
};

// The lowest number with the smallest cost among [0, count). Chunks of 16 with a fixed
// trip count let the compiler use vector instructions.
std::int32_t CheapestCluster(const std::uint32_t* cost, std::int32_t count)
{
    constexpr std::int32_t Lanes = 16;
    std::uint32_t lanes[Lanes];
    for (std::int32_t j = 0; j < Lanes; ++j)
        lanes[j] = NoNeighbour;
    std::int32_t c = 0;
    for (; c + Lanes <= count; c += Lanes)
        for (std::int32_t j = 0; j < Lanes; ++j)
            lanes[j] = std::min(lanes[j], cost[c + j]);
    std::uint32_t best = NoNeighbour;
    for (std::int32_t j = 0; j < Lanes; ++j)
        best = std::min(best, lanes[j]);
    for (; c < count; ++c)
        best = std::min(best, cost[c]);
    for (c = 0; c < count; ++c)
        if (cost[c] == best)
            return c;
    return 0;
}

// Calls `action(c)` for every c in [first, last) with nearest[c] == target, in
// increasing order. The matches are few: chunks of 16 are tested whole first.
template <typename Action>
void ForEachPointingAt(const std::int32_t* nearest, std::int32_t first, std::int32_t last, std::int32_t target,
                       Action action)
{
    constexpr std::int32_t Lanes = 16;
    std::int32_t c = first;
    for (; c + Lanes <= last; c += Lanes) {
        int any = 0;
        for (std::int32_t j = 0; j < Lanes; ++j)
            any |= nearest[c + j] == target;
        if (!any)
            continue;
        for (std::int32_t j = 0; j < Lanes; ++j)
            if (nearest[c + j] == target)
                action(c + j);
    }
    for (; c < last; ++c)
        if (nearest[c] == target)
            action(c);
}

class Clusters {
public:
    // By slot: sums (component 0 in 2.5-weighted units), count, rounded centres,
    // 1 / count (for the bound), and the cluster number (-1: merged away).
    std::vector<std::uint64_t> Sum0, Sum1, Sum2, Count;
    std::vector<std::int32_t> Centre0, Centre1, Centre2;
    std::vector<double> Inverse;
    std::vector<std::int32_t> Number;
    // By cluster number: its slot, its cost and nearest neighbour.
    std::vector<std::int32_t> Slot;
    std::vector<std::uint32_t> Cost;
    std::vector<std::int32_t> Nearest;
    std::vector<Group> Blocks, Supers;
    std::int32_t N = 0;

    bool Allocate(std::uint64_t n)
    {
        const std::uint64_t blocks = (n + BlockSlots - 1) / BlockSlots;
        const std::uint64_t supers = (blocks + SuperBlocks - 1) / SuperBlocks;
        return ReductionStorage(Sum0, n) && ReductionStorage(Sum1, n) && ReductionStorage(Sum2, n) &&
               ReductionStorage(Count, n) && ReductionStorage(Centre0, n) && ReductionStorage(Centre1, n) &&
               ReductionStorage(Centre2, n) && ReductionStorage(Inverse, n) && ReductionStorage(Number, n) &&
               ReductionStorage(Slot, n) && ReductionStorage(Cost, n) && ReductionStorage(Nearest, n) &&
               ReductionStorage(Blocks, blocks) && ReductionStorage(Supers, supers);
    }

    // Recomputes the centres of a slot from its sums.
    void Refresh(std::int32_t s)
    {
        const std::uint64_t n = Count[s], half = n / 2;
        Centre0[s] = static_cast<std::int32_t>((Sum0[s] + half) / n);
        Centre1[s] = static_cast<std::int32_t>((Sum1[s] + half) / n);
        Centre2[s] = static_cast<std::int32_t>((Sum2[s] + half) / n);
        Inverse[s] = 1.0 / static_cast<double>(n);
    }

    std::array<double, 3> CentreOf(std::int32_t s) const
    {
        return {static_cast<double>(Centre0[s]), static_cast<double>(Centre1[s]), static_cast<double>(Centre2[s])};
    }

    // Recomputes the group of block b and of its superblock.
    void RefreshGroups(std::int32_t block)
    {
        Group& group = Blocks[block];
        group.Clear();
        const std::int32_t first = block * BlockSlots;
        const std::int32_t last = std::min<std::int32_t>(first + BlockSlots, static_cast<std::int32_t>(Number.size()));
        for (std::int32_t s = first; s < last; ++s) {
            const std::int32_t number = Number[s];
            if (number < 0)
                continue;
            const std::array<double, 3> centre = CentreOf(s);
            for (int k = 0; k < 3; ++k) {
                group.Low[k] = std::min(group.Low[k], centre[k]);
                group.High[k] = std::max(group.High[k], centre[k]);
            }
            group.MaxInverse = std::max(group.MaxInverse, Inverse[s]);
            group.MinNumber = std::min(group.MinNumber, number);
            group.MaxNumber = std::max(group.MaxNumber, number);
            group.MaxCost = std::max(group.MaxCost, Cost[number]);
        }
        const std::int32_t super = block / SuperBlocks;
        Group& whole = Supers[super];
        whole.Clear();
        const std::int32_t firstBlock = super * SuperBlocks;
        const std::int32_t lastBlock =
            std::min<std::int32_t>(firstBlock + SuperBlocks, static_cast<std::int32_t>(Blocks.size()));
        for (std::int32_t b = firstBlock; b < lastBlock; ++b)
            whole.Include(Blocks[b]);
    }

    void SetCost(std::int32_t number, std::uint32_t cost, std::int32_t nearest)
    {
        Cost[number] = cost;
        Nearest[number] = nearest;
        const std::int32_t block = Slot[number] / BlockSlots;
        Blocks[block].MaxCost = std::max(Blocks[block].MaxCost, cost);
        Group& super = Supers[block / SuperBlocks];
        super.MaxCost = std::max(super.MaxCost, cost);
    }

    // The exact merge cost of the clusters in slots a and b.
    std::uint32_t PairCost(std::int32_t a, std::int32_t b) const
    {
        const std::uint64_t na = Count[a], nb = Count[b];
        const std::uint64_t m = na + nb, half = m / 2;
        // Floor division through doubles is exact here: numerators are below 2^53 and
        // every quotient is below 1024, so a true quotient just under an integer stays
        // more than half an ulp away from it.
        const double dm = static_cast<double>(m);
        const auto merged0 = static_cast<std::int64_t>(static_cast<double>(Sum0[a] + Sum0[b] + half) / dm);
        const auto merged1 = static_cast<std::int64_t>(static_cast<double>(Sum1[a] + Sum1[b] + half) / dm);
        const auto merged2 = static_cast<std::int64_t>(static_cast<double>(Sum2[a] + Sum2[b] + half) / dm);
        const std::int64_t a0 = merged0 - Centre0[a], a1 = merged1 - Centre1[a], a2 = merged2 - Centre2[a];
        const std::int64_t b0 = Centre0[b] - merged0, b1 = Centre1[b] - merged1, b2 = Centre2[b] - merged2;
        const std::int64_t squaresA = a0 * a0 + a1 * a1 + a2 * a2;
        const std::int64_t squaresB = b0 * b0 + b1 * b1 + b2 * b2;
        const auto costA =
            static_cast<std::uint64_t>(std::sqrt(static_cast<double>(squaresA)) * static_cast<double>(na));
        const auto costB =
            static_cast<std::uint64_t>(std::sqrt(static_cast<double>(squaresB)) * static_cast<double>(nb));
        return static_cast<std::uint32_t>(std::min(costA + costB, CostCap));
    }

    // The cheapest cluster numbered above c, the first on a tie; none: cost 0xFFFFFFFF
    // and nearest N.
    void Search(std::int32_t c)
    {
        const std::int32_t own = Slot[c];
        SearchState state{c, own, CentreOf(own), Inverse[own], NoNeighbour, N};
        // The own block and superblock first: near colours give a low bound early.
        const std::int32_t ownBlock = state.OwnSlot / BlockSlots;
        const std::int32_t ownSuper = ownBlock / SuperBlocks;
        ScanBlock(state, ownBlock);
        ScanSuper(state, ownSuper, ownBlock);
        for (std::int32_t super = 0; super < static_cast<std::int32_t>(Supers.size()); ++super)
            if (super != ownSuper)
                ScanSuper(state, super, -1);
        SetCost(c, state.Best, state.BestNumber);
    }

    // Every cluster c < x for which cost(c, x) is strictly less than its cost takes x.
    void OfferToClustersBelow(std::int32_t x)
    {
        const std::int32_t xs = Slot[x];
        const std::array<double, 3> point = CentreOf(xs);
        const double inverseX = Inverse[xs];
        // A member c can only take x when cost(c, x) <= Cost[c] - 1.
        auto groupMayTake = [&](const Group& group) {
            if (group.MinNumber >= x)
                return false;
            const double limit = static_cast<double>(group.MaxCost) - 1.0;
            return !Beyond(group.SquaredDistance(point), Reach(limit, inverseX, group.MaxInverse));
        };
        const std::int32_t blockCount = static_cast<std::int32_t>(Blocks.size());
        for (std::int32_t super = 0; super < static_cast<std::int32_t>(Supers.size()); ++super) {
            if (!groupMayTake(Supers[super]))
                continue;
            const std::int32_t lastBlock = std::min(blockCount, (super + 1) * SuperBlocks);
            for (std::int32_t block = super * SuperBlocks; block < lastBlock; ++block) {
                if (!groupMayTake(Blocks[block]))
                    continue;
                const std::int32_t lastSlot = std::min<std::int32_t>((block + 1) * BlockSlots,
                                                                     static_cast<std::int32_t>(Number.size()));
                // The block's cost bound is made exact on the way (costs only fall here).
                std::uint32_t maxCost = 0;
                for (std::int32_t s = block * BlockSlots; s < lastSlot; ++s) {
                    const std::int32_t c = Number[s];
                    if (c < 0)
                        continue;
                    maxCost = std::max(maxCost, Cost[c]);
                    if (c >= x)
                        continue;
                    const double limit = static_cast<double>(Cost[c]) - 1.0;
                    if (Beyond(SquaredDistance(s, point), Reach(limit, inverseX, Inverse[s])))
                        continue;
                    const std::uint32_t cost = PairCost(s, xs);
                    if (cost < Cost[c])
                        SetCost(c, cost, x);
                }
                Blocks[block].MaxCost = maxCost;
            }
        }
    }

    // Merges cluster d into f, moves the last cluster into number d, and gives the new
    // last cluster no neighbour (steps 2 and 3 of a merge).
    void MergeAndMove(std::int32_t d, std::int32_t f)
    {
        const std::int32_t sd = Slot[d], sf = Slot[f];
        Sum0[sf] += Sum0[sd];
        Sum1[sf] += Sum1[sd];
        Sum2[sf] += Sum2[sd];
        Count[sf] += Count[sd];
        Refresh(sf);
        Number[sd] = -1;
        --N;
        const std::int32_t moved = Slot[N];
        Number[moved] = d;
        Slot[d] = moved;
        Cost[d] = Cost[N];
        Nearest[d] = Nearest[N];
        RefreshGroups(sd / BlockSlots);
        RefreshGroups(sf / BlockSlots);
        RefreshGroups(moved / BlockSlots);
        SetCost(N - 1, NoNeighbour, N);
    }

private:
    double SquaredDistance(std::int32_t s, const std::array<double, 3>& point) const
    {
        const double d0 = Centre0[s] - point[0], d1 = Centre1[s] - point[1], d2 = Centre2[s] - point[2];
        return d0 * d0 + d1 * d1 + d2 * d2;
    }

    struct SearchState {
        std::int32_t C;
        std::int32_t OwnSlot;
        std::array<double, 3> Point;
        double OwnInverse;
        std::uint32_t Best;
        std::int32_t BestNumber;
    };

    bool GroupMayHold(const SearchState& state, const Group& group) const
    {
        if (group.MaxNumber <= state.C)
            return false;
        return !Beyond(group.SquaredDistance(state.Point),
                       Reach(static_cast<double>(state.Best), state.OwnInverse, group.MaxInverse));
    }

    void ScanSuper(SearchState& state, std::int32_t super, std::int32_t skipBlock)
    {
        if (!GroupMayHold(state, Supers[super]))
            return;
        const std::int32_t lastBlock =
            std::min<std::int32_t>((super + 1) * SuperBlocks, static_cast<std::int32_t>(Blocks.size()));
        for (std::int32_t block = super * SuperBlocks; block < lastBlock; ++block)
            if (block != skipBlock && GroupMayHold(state, Blocks[block]))
                ScanBlock(state, block);
    }

    void ScanBlock(SearchState& state, std::int32_t block)
    {
        const std::int32_t lastSlot =
            std::min<std::int32_t>((block + 1) * BlockSlots, static_cast<std::int32_t>(Number.size()));
        for (std::int32_t s = block * BlockSlots; s < lastSlot; ++s) {
            const std::int32_t k = Number[s];
            if (k <= state.C)
                continue;
            if (state.Best != NoNeighbour &&
                Beyond(SquaredDistance(s, state.Point),
                       Reach(static_cast<double>(state.Best), state.OwnInverse, Inverse[s])))
                continue;
            const std::uint32_t cost = PairCost(state.OwnSlot, s);
            if (cost < state.Best || (cost == state.Best && k < state.BestNumber)) {
                state.Best = cost;
                state.BestNumber = k;
            }
        }
    }
};

} // namespace

int OptimalColourMapper(WindowHandle window, const PackedPicture& picture, unsigned maxColours,
                        std::vector<ColourTriple>& palette, std::uint8_t* indices)
{
    // Step 1.
    std::vector<std::uint64_t> cellSum0, cellSum1, cellSum2;
    std::vector<std::uint32_t> cellCount;
    if (!ReductionStorage(cellSum0, CellCount) || !ReductionStorage(cellSum1, CellCount) ||
        !ReductionStorage(cellSum2, CellCount) || !ReductionStorage(cellCount, CellCount))
        return QuantiseInitFailed;
    SquaresTable();

    // Step 2: every pixel into its cell; blue weighs 2.5 (trunc(2.5 x blue) = 5 x blue / 2).
    const std::uint64_t pixels = std::uint64_t{picture.Width} * picture.Height;
    const std::uint8_t* pixel = picture.Pixels;
    for (std::uint64_t k = 0; k < pixels; ++k, pixel += 3) {
        const unsigned blue = pixel[0], green = pixel[1], red = pixel[2];
        const unsigned cell = (blue >> 2) << 10 | (green >> 3) << 5 | (red >> 3);
        cellSum0[cell] += 5 * blue / 2;
        cellSum1[cell] += green;
        cellSum2[cell] += red;
        ++cellCount[cell];
    }
    std::int32_t occupied = 0;
    for (std::uint32_t cell = 0; cell < CellCount; ++cell)
        occupied += cellCount[cell] != 0;

    // The occupied cells packed to the front in cell order: cluster numbers and slots.
    Clusters clusters;
    if (!clusters.Allocate(static_cast<std::uint64_t>(occupied)))
        return QuantiseInitFailed;
    std::int32_t n = 0;
    for (std::uint32_t cell = 0; cell < CellCount; ++cell) {
        if (cellCount[cell] == 0)
            continue;
        clusters.Sum0[n] = cellSum0[cell];
        clusters.Sum1[n] = cellSum1[cell];
        clusters.Sum2[n] = cellSum2[cell];
        clusters.Count[n] = cellCount[cell];
        clusters.Refresh(n);
        clusters.Number[n] = n;
        clusters.Slot[n] = n;
        ++n;
    }
    clusters.N = n;
    for (std::int32_t block = 0; block < static_cast<std::int32_t>(clusters.Blocks.size()); ++block)
        clusters.RefreshGroups(block);
    std::vector<std::uint64_t>().swap(cellSum0);
    std::vector<std::uint64_t>().swap(cellSum1);
    std::vector<std::uint64_t>().swap(cellSum2);
    std::vector<std::uint32_t>().swap(cellCount);

    // Step 3.
    if (n > QuestionLimit && !BatchLogMode) {
        const int answer = ThePlatform().MessageBox(
            window,
            FormatText("WARNING!\nThere are %d colours in this file!\nThis will take a lot of time\n"
                       "Do you wish to continue?",
                       n - 1),
            "Quantisation", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        if (answer == IDNO)
            return QuantiseUserAbort;
    }

    // Step 5: every cluster's cheapest neighbour above it.
    ShowStatusText(window, "Entering Quantisation Stage 1");
    int lastPercent = 0;
    for (std::int32_t j = 0; j + 1 < n; ++j) {
        const int percent = static_cast<int>(std::int64_t{j} * 100 / (n - 1));
        if (percent > lastPercent) {
            lastPercent = percent;
            ShowStatusText(window, FormatText("Quantisation Stage 1: %d%%", percent));
        }
        clusters.Search(j);
    }
    clusters.SetCost(n - 1, NoNeighbour, n);

    // Step 6: merge the cheapest pair until K clusters remain.
    const auto k = static_cast<std::int32_t>(maxColours);
    const std::vector<std::uint32_t>& cost = clusters.Cost;
    const std::vector<std::int32_t>& nearest = clusters.Nearest;
    while (clusters.N > k) {
        ShowStatusText(window, FormatText("Stage 2: Reducing Colours %d Down to %d", clusters.N, k));
        // 2. The cheapest cluster, the lowest number on a tie, merges into its neighbour;
        // 3. the last cluster takes its number.
        const std::int32_t d = CheapestCluster(cost.data(), clusters.N);
        const std::int32_t f = nearest[d];
        clusters.MergeAndMove(d, f);
        const std::int32_t count = clusters.N; // the moved cluster's old number
        // A search changes only its own cluster's link, so each pass below sees the links
        // as they stand when it reaches a cluster, as a plain loop would.
        auto search = [&clusters](std::int32_t c) { clusters.Search(c); };
        // 4.
        ForEachPointingAt(nearest.data(), 0, d, count, [&clusters, d](std::int32_t c) { clusters.Nearest[c] = d; });
        // 5.
        ForEachPointingAt(nearest.data(), d + 1, count, count, search);
        // 6.
        clusters.Search(d);
        // 7.
        ForEachPointingAt(nearest.data(), 0, d, d, search);
        clusters.OfferToClustersBelow(d);
        // 8.
        if (f != count) {
            clusters.Search(f);
            ForEachPointingAt(nearest.data(), 0, f, f, search);
            clusters.OfferToClustersBelow(f);
        }
    }

    // Step 7: component 0 back from 2.5-weighted units.
    palette.clear();
    for (std::int32_t c = 0; c < clusters.N; ++c) {
        const std::int32_t s = clusters.Slot[c];
        const std::uint64_t count = clusters.Count[s], half = count / 2;
        const double blue =
            (0.4 * static_cast<double>(clusters.Sum0[s]) + static_cast<double>(half)) / static_cast<double>(count);
        palette.push_back({static_cast<std::uint8_t>(blue),
                           static_cast<std::uint8_t>((clusters.Sum1[s] + half) / count),
                           static_cast<std::uint8_t>((clusters.Sum2[s] + half) / count)});
    }

    // Step 8.
    return DitherMapToPalette(picture, palette, indices) < 0 ? QuantiseMapFailed : QuantiseOk;
}
