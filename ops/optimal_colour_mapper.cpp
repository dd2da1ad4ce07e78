// The palette builder of method '3': every occupied 6-5-5 cell (6 bits of blue, 5 of
// green and red) starts as a cluster; the two clusters that are cheapest to merge are
// merged until no more clusters remain than colours wanted.
//
// Blue weighs two and a half times: component 0 of every sum is trunc(2.5 x blue). The
// cost of merging clusters a and b (counts na, nb; m = na + nb) compares the rounded
// centres: M = (sum_a + sum_b + m / 2) / m, a = (sum_a + na / 2) / na, b likewise, and
//     cost = trunc(|M - a| x na) + trunc(|b - M| x nb)
// with both square roots in double precision, capped at 0xFFFFFFFE (0xFFFFFFFF means
// "no neighbour"). Each cluster keeps the cheapest cluster above it in the list
// (`Nearest`, the first on a tie) and that cost; a merge searches again only the
// clusters whose link it touched, in a fixed order, so the result depends only on the
// picture.
//
// Speed without changing any result: a search skips every candidate whose cost a lower
// bound proves too high (see CostBoundFilter), so only the few that could win or tie are
// costed exactly. The bound is only ever used to skip; every decision is taken on exact
// costs.
#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The lower bound. With exact means alpha and beta (distance D), every rounded centre is
// within sqrt(3) / 2 of its mean, so for the smaller count ns (whose share of the merged
// centre's move is at least D / 2)
//     cost >= ns x (D / 2 - sqrt(3)) - 1.
// A candidate can be skipped when that exceeds `limit`, i.e. when
//     D > 2 x (limit + 1) / ns + 2 sqrt(3).
// Margins cover the rounding of the double arithmetic many times over.
constexpr double TwoRootThree = 3.4641016151377546 + 1e-6;
constexpr double BoundSlack = 1.0 + 1e-9;

class Clusters {
public:
    // Sums (component 0 in 2.5-weighted units) and counts.
    std::vector<std::uint64_t> Sum0, Sum1, Sum2, Count;
    // Rounded centres, kept with the sums.
    std::vector<std::int32_t> Centre0, Centre1, Centre2;
    // Exact means and 1 / count, for the lower bound only.
    std::vector<double> Mean0, Mean1, Mean2, Inverse;
    std::vector<std::uint32_t> Cost;
    std::vector<std::int32_t> Nearest;
    std::vector<std::uint8_t> Keep; // scratch of the bound filter
    std::int32_t N = 0;

    bool Allocate(std::uint64_t n)
    {
        return ReductionStorage(Sum0, n) && ReductionStorage(Sum1, n) && ReductionStorage(Sum2, n) &&
               ReductionStorage(Count, n) && ReductionStorage(Centre0, n) && ReductionStorage(Centre1, n) &&
               ReductionStorage(Centre2, n) && ReductionStorage(Mean0, n) && ReductionStorage(Mean1, n) &&
               ReductionStorage(Mean2, n) && ReductionStorage(Inverse, n) && ReductionStorage(Cost, n) &&
               ReductionStorage(Nearest, n) && ReductionStorage(Keep, n);
    }

    void Refresh(std::int32_t k)
    {
        const std::uint64_t n = Count[k], half = n / 2;
        Centre0[k] = static_cast<std::int32_t>((Sum0[k] + half) / n);
        Centre1[k] = static_cast<std::int32_t>((Sum1[k] + half) / n);
        Centre2[k] = static_cast<std::int32_t>((Sum2[k] + half) / n);
        const double dn = static_cast<double>(n);
        Mean0[k] = static_cast<double>(Sum0[k]) / dn;
        Mean1[k] = static_cast<double>(Sum1[k]) / dn;
        Mean2[k] = static_cast<double>(Sum2[k]) / dn;
        Inverse[k] = 1.0 / dn;
    }

    void Move(std::int32_t from, std::int32_t to)
    {
        Sum0[to] = Sum0[from];
        Sum1[to] = Sum1[from];
        Sum2[to] = Sum2[from];
        Count[to] = Count[from];
        Centre0[to] = Centre0[from];
        Centre1[to] = Centre1[from];
        Centre2[to] = Centre2[from];
        Mean0[to] = Mean0[from];
        Mean1[to] = Mean1[from];
        Mean2[to] = Mean2[from];
        Inverse[to] = Inverse[from];
        Cost[to] = Cost[from];
        Nearest[to] = Nearest[from];
    }

    // The exact merge cost of a and b.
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

    // Keep[k] for k in [first, last): 0 when the bound proves that cost(c, k) exceeds
    // `limit` (limit of candidate k: limits[k] when `limits` is given, else `limit`).
    void CostBoundFilter(std::int32_t c, std::int32_t first, std::int32_t last, double limit,
                         const std::uint32_t* limits)
    {
        const double m0 = Mean0[c], m1 = Mean1[c], m2 = Mean2[c], inverseC = Inverse[c];
        const double* mean0 = Mean0.data();
        const double* mean1 = Mean1.data();
        const double* mean2 = Mean2.data();
        const double* inverse = Inverse.data();
        std::uint8_t* keep = Keep.data();
        for (std::int32_t k = first; k < last; ++k) {
            const double d0 = mean0[k] - m0, d1 = mean1[k] - m1, d2 = mean2[k] - m2;
            const double distance = d0 * d0 + d1 * d1 + d2 * d2;
            const double own = limits ? static_cast<double>(limits[k]) : limit;
            const double reach = 2.0 * (own + 1.0) * std::max(inverseC, inverse[k]) * BoundSlack + TwoRootThree;
            keep[k] = distance <= reach * reach * BoundSlack + 1e-6;
        }
    }

    // The cheapest cluster above c, the first on a tie; none: cost 0xFFFFFFFF, nearest N.
    void Search(std::int32_t c)
    {
        std::uint32_t best = NoNeighbour;
        std::int32_t bestIndex = N;
        constexpr std::int32_t Block = 256;
        for (std::int32_t first = c + 1; first < N; first += Block) {
            const std::int32_t last = std::min(N, first + Block);
            std::int32_t from = first;
            if (best == NoNeighbour) {
                // The first candidate sets a finite bound for the rest.
                best = PairCost(c, first);
                bestIndex = first;
                from = first + 1;
            }
            CostBoundFilter(c, from, last, static_cast<double>(best), nullptr);
            for (std::int32_t k = from; k < last; ++k) {
                if (!Keep[k])
                    continue;
                const std::uint32_t cost = PairCost(c, k);
                if (cost < best) {
                    best = cost;
                    bestIndex = k;
                }
            }
        }
        Cost[c] = best;
        Nearest[c] = bestIndex;
    }

    // Every cluster c < x for which cost(c, x) is strictly less than its cost takes x.
    void OfferToClustersBelow(std::int32_t x)
    {
        // cost(c, x) < Cost[c] needs cost(c, x) <= Cost[c] - 1: the filter's limit for c.
        CostBoundFilterBelow(x);
        for (std::int32_t c = 0; c < x; ++c) {
            if (!Keep[c])
                continue;
            const std::uint32_t cost = PairCost(c, x);
            if (cost < Cost[c]) {
                Cost[c] = cost;
                Nearest[c] = x;
            }
        }
    }

private:
    void CostBoundFilterBelow(std::int32_t x)
    {
        const double m0 = Mean0[x], m1 = Mean1[x], m2 = Mean2[x], inverseX = Inverse[x];
        const double* mean0 = Mean0.data();
        const double* mean1 = Mean1.data();
        const double* mean2 = Mean2.data();
        const double* inverse = Inverse.data();
        const std::uint32_t* cost = Cost.data();
        std::uint8_t* keep = Keep.data();
        for (std::int32_t c = 0; c < x; ++c) {
            const double d0 = mean0[c] - m0, d1 = mean1[c] - m1, d2 = mean2[c] - m2;
            const double distance = d0 * d0 + d1 * d1 + d2 * d2;
            // Limit Cost[c] - 1, so (limit + 1) is Cost[c].
            const double reach =
                2.0 * static_cast<double>(cost[c]) * std::max(inverseX, inverse[c]) * BoundSlack + TwoRootThree;
            keep[c] = distance <= reach * reach * BoundSlack + 1e-6;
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
        ++n;
    }
    clusters.N = n;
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
    clusters.Cost[n - 1] = NoNeighbour;
    clusters.Nearest[n - 1] = n;

    // Step 6: merge the cheapest pair until K clusters remain.
    const auto k = static_cast<std::int32_t>(maxColours);
    std::vector<std::uint32_t>& cost = clusters.Cost;
    std::vector<std::int32_t>& nearest = clusters.Nearest;
    while (clusters.N > k) {
        std::int32_t& count = clusters.N;
        ShowStatusText(window, FormatText("Stage 2: Reducing Colours %d Down to %d", count, k));
        // 2. The cheapest cluster, the lowest index on a tie, merges into its neighbour.
        const std::int32_t d = static_cast<std::int32_t>(std::min_element(cost.begin(), cost.begin() + count) -
                                                         cost.begin());
        const std::int32_t f = nearest[d];
        clusters.Sum0[f] += clusters.Sum0[d];
        clusters.Sum1[f] += clusters.Sum1[d];
        clusters.Sum2[f] += clusters.Sum2[d];
        clusters.Count[f] += clusters.Count[d];
        clusters.Refresh(f);
        // 3. The last cluster fills the hole.
        --count;
        clusters.Move(count, d);
        cost[count - 1] = NoNeighbour;
        nearest[count - 1] = count;
        // 4.
        for (std::int32_t c = 0; c < d; ++c)
            if (nearest[c] == count)
                nearest[c] = d;
        // 5.
        for (std::int32_t c = d + 1; c < count; ++c)
            if (nearest[c] == count)
                clusters.Search(c);
        // 6.
        clusters.Search(d);
        // 7.
        for (std::int32_t c = 0; c < d; ++c)
            if (nearest[c] == d)
                clusters.Search(c);
        clusters.OfferToClustersBelow(d);
        // 8.
        if (f != count) {
            clusters.Search(f);
            for (std::int32_t c = 0; c < f; ++c)
                if (nearest[c] == f)
                    clusters.Search(c);
            clusters.OfferToClustersBelow(f);
        }
    }

    // Step 7: component 0 back from 2.5-weighted units.
    palette.clear();
    for (std::int32_t c = 0; c < clusters.N; ++c) {
        const std::uint64_t count = clusters.Count[c], half = count / 2;
        const double blue =
            (0.4 * static_cast<double>(clusters.Sum0[c]) + static_cast<double>(half)) / static_cast<double>(count);
        palette.push_back({static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>((clusters.Sum1[c] + half) / count),
                           static_cast<std::uint8_t>((clusters.Sum2[c] + half) / count)});
    }

    // Step 8.
    return DitherMapToPalette(picture, palette, indices) < 0 ? QuantiseMapFailed : QuantiseOk;
}
