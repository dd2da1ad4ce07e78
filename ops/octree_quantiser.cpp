// The palette builder of method '2': an octree of fixed depth over the top five bits of
// each component, reduced by merging the smallest subtrees first.
//
// Node addressing: a leaf is a 15-bit number interleaving the components' top five bits
// from the most significant down (bits 14, 13, 12 = blue, green, red bit 7; ...; bits 2,
// 1, 0 = blue, green, red bit 3). A node of level L (0 root, 5 leaves) is numbered by the
// top 3 x L of these bits; its parent is number / 8 at level L - 1, and it is child
// number % 8 of that parent.
//
// A min-heap of (level, number) entries keyed by each node's subtree total at build time
// starts with every occupied leaf. While it holds more entries than colours wanted, the
// top entry merges into its parent, which takes its place in the heap (or, if already
// there, the heap drops the top). Every live node with pixels of its own then gives one
// palette colour: the mean of its pixels' cell centres.
//
// The node store (about 1.5 MB) is kept between runs and left all zero after each: a run
// clears only the nodes it touched, the occupied leaves and their ancestors, so that a
// small picture costs little more than its own pixels.
#include <array>
#include <bit>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "core/current_image.h"
#include "core/text.h"
#include "ops/colour_reduction.h"
#include "ops/colour_reduction_storage.h"

std::uint64_t OctreeTwoThreadPixels = DefaultOctreeTwoThreadPixels;

namespace {

constexpr int Levels = 6;
constexpr std::uint32_t LevelSizes[Levels] = {1, 8, 64, 512, 4096, 32768};
constexpr std::uint32_t HeapRoom = 32768;

struct OctreeNode {
    std::uint64_t Sum[3];  // sums of component 0, 1, 2 of the pixels this node stands for
    std::uint32_t Count;   // pixels this node itself stands for
    std::uint32_t Total;   // pixels in the whole subtree at build time (the heap key)
    std::uint8_t Children; // bit n set while child n is a live node of its own
    std::uint8_t Index;    // palette index given to the node
};

// Each byte's share of a leaf number, one table per component; built once per run of
// the program.
struct LeafTables {
    std::array<std::uint16_t, 256> Share[3];
};

const LeafTables& LeafNumberTables()
{
    static const LeafTables tables = [] {
        LeafTables built{};
        for (unsigned value = 0; value < 256; ++value) {
            for (int component = 0; component < 3; ++component) {
                unsigned share = 0;
                for (int bit = 7; bit >= 3; --bit) {
                    // Bit `bit` of the component lands at 3 x (bit - 3) + (2 - component).
                    if (value >> bit & 1)
                        share |= 1u << (3 * (bit - 3) + (2 - component));
                }
                built.Share[component][value] = static_cast<std::uint16_t>(share);
            }
        }
        return built;
    }();
    return tables;
}

// The component value of a leaf with its low three bits cleared.
unsigned LeafComponent(std::uint32_t leaf, int component)
{
    unsigned value = 0;
    for (int bit = 7; bit >= 3; --bit)
        if (leaf >> (3 * (bit - 3) + (2 - component)) & 1)
            value |= 1u << bit;
    return value;
}

struct HeapEntry {
    std::uint8_t Level;
    std::uint16_t Number;
};

// The nodes of every level and the heap, all zero between runs.
struct OctreeStore {
    std::vector<OctreeNode> LevelNodes[Levels];
    std::vector<HeapEntry> Heap; // positions 1..HeapSize
    bool InUse = false;
};

OctreeStore KeptStore;

// One bit per leaf number, set for the occupied leaves.
using LeafMarks = std::array<std::uint64_t, 32768 / 64>;

class Octree {
public:
    explicit Octree(OctreeStore& store) : LevelNodes(store.LevelNodes), Heap(store.Heap) {}

    std::vector<OctreeNode> (&LevelNodes)[Levels];
    std::vector<HeapEntry>& Heap;
    std::uint32_t HeapSize = 0;

    OctreeNode& Node(const HeapEntry& entry) { return LevelNodes[entry.Level][entry.Number]; }
    std::uint32_t Key(std::uint32_t position) { return Node(Heap[position]).Total; }

    void SiftDown(std::uint32_t position)
    {
        for (;;) {
            std::uint32_t child = 2 * position;
            if (child > HeapSize)
                return;
            // The right child only when its key is strictly smaller.
            if (child + 1 <= HeapSize && Key(child + 1) < Key(child))
                ++child;
            if (!(Key(position) > Key(child)))
                return;
            std::swap(Heap[position], Heap[child]);
            position = child;
        }
    }

    // Post-order from the root, children 7 down to 0.
    void GiveIndices(int level, std::uint32_t number, std::vector<ColourTriple>& palette)
    {
        OctreeNode& node = LevelNodes[level][number];
        if (level + 1 < Levels) {
            for (int child = 7; child >= 0; --child)
                if (node.Children >> child & 1)
                    GiveIndices(level + 1, number * 8 + static_cast<std::uint32_t>(child), palette);
        }
        if (node.Count != 0) {
            node.Index = static_cast<std::uint8_t>(palette.size());
            const std::uint64_t count = node.Count;
            ColourTriple colour{};
            for (int k = 0; k < 3; ++k)
                colour[k] = static_cast<std::uint8_t>((node.Sum[k] + count / 2) / count);
            palette.push_back(colour);
        }
    }
};

// Sizes a buffer of the store to `count` zero elements: taken new the first time, then
// borrowed as it is (a run leaves it all zero). Counts as a storage request either way.
template <typename T>
bool StoreBuffer(std::vector<T>& buffer, std::uint64_t count)
{
    return buffer.size() == count ? BorrowedStorage() : ReductionStorage(buffer, count);
}

// Puts every node a run touched back to zero: the occupied leaves and their ancestors.
class StoreCleaner {
public:
    StoreCleaner(OctreeStore& store, const LeafMarks& marks) : store_(store), marks_(marks) {}
    StoreCleaner(const StoreCleaner&) = delete;
    StoreCleaner& operator=(const StoreCleaner&) = delete;
    ~StoreCleaner()
    {
        for (std::uint32_t word = 0; word < marks_.size(); ++word) {
            for (std::uint64_t bits = marks_[word]; bits != 0; bits &= bits - 1) {
                std::uint32_t number = word * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
                for (int level = Levels - 1; level >= 0; --level, number /= 8)
                    store_.LevelNodes[level][number] = OctreeNode{};
            }
        }
        store_.InUse = false;
    }

private:
    OctreeStore& store_;
    const LeafMarks& marks_;
};

constexpr std::uint32_t LeafCount = 32768;

// Counts `count` pixels into two tables of leaf counts, alternate pixels into each, so
// that a run of pixels in one leaf is not one chain of increments.
void CountLeaves(const std::uint8_t* pixel, std::uint64_t count, const LeafTables& tables, std::uint32_t* counts)
{
    const std::uint16_t* share0 = tables.Share[0].data();
    const std::uint16_t* share1 = tables.Share[1].data();
    const std::uint16_t* share2 = tables.Share[2].data();
    std::uint32_t* even = counts;
    std::uint32_t* odd = counts + LeafCount;
    std::uint64_t k = 0;
    for (; k + 1 < count; k += 2, pixel += 6) {
        ++even[share0[pixel[0]] + share1[pixel[1]] + share2[pixel[2]]];
        ++odd[share0[pixel[3]] + share1[pixel[4]] + share2[pixel[5]]];
    }
    if (k < count)
        ++even[share0[pixel[0]] + share1[pixel[1]] + share2[pixel[2]]];
}

// Counts a large picture's pixels into the leaves with two threads, each taking half the
// pixels (the counts are sums, so the order does not matter). False, with nothing
// counted, for a small picture or when the tables cannot be had.
bool CountLargePicture(const std::uint8_t* pixels, std::uint64_t count, const LeafTables& tables,
                       std::vector<OctreeNode>& leaves)
{
    if (count < OctreeTwoThreadPixels)
        return false;
    const std::unique_ptr<std::uint32_t[]> counts(new (std::nothrow) std::uint32_t[4 * LeafCount]());
    if (!counts)
        return false;
    const std::uint64_t half = count / 2;
    std::thread helper;
    try {
        helper = std::thread([&] { CountLeaves(pixels + half * 3, count - half, tables, counts.get() + 2 * LeafCount); });
    } catch (const std::exception&) {
        // No thread to be had: this one counts both halves.
    }
    CountLeaves(pixels, half, tables, counts.get());
    if (helper.joinable())
        helper.join();
    else
        CountLeaves(pixels + half * 3, count - half, tables, counts.get() + 2 * LeafCount);
    for (std::uint32_t leaf = 0; leaf < LeafCount; ++leaf)
        leaves[leaf].Count = counts[leaf] + counts[LeafCount + leaf] + counts[2 * LeafCount + leaf] +
                             counts[3 * LeafCount + leaf];
    return true;
}

} // namespace

void ReleaseOctreeStore()
{
    if (KeptStore.InUse)
        return;
    KeptStore = OctreeStore{};
}

int OctreeQuantiser(WindowHandle window, const PackedPicture& picture, unsigned maxColours,
                    std::vector<ColourTriple>& palette, std::uint8_t* indices)
{
    // A run that starts while another holds the kept store (never in practice: the runs
    // are on one thread) takes a store of its own.
    OctreeStore ownStore;
    OctreeStore& store = KeptStore.InUse ? ownStore : KeptStore;
    store.InUse = true;
    LeafMarks marks{};
    const StoreCleaner cleaner(store, marks);

    // Step 1.
    ShowStatusText(window, "Quantisation Initialisation");
    const LeafTables& tables = LeafNumberTables();
    SquaresTable();
    Octree tree(store);
    for (int level = 0; level < Levels; ++level)
        if (!StoreBuffer(tree.LevelNodes[level], LevelSizes[level]))
            return QuantiseOctreeFailed;
    palette.clear();

    // Step 2: every pixel counted into its leaf.
    ShowStatusText(window, "Building Quantisation Table");
    if (!StoreBuffer(tree.Heap, std::uint64_t{HeapRoom} + 1))
        return QuantiseHeapFailed;
    std::vector<OctreeNode>& leaves = tree.LevelNodes[Levels - 1];
    const std::uint16_t* share0 = tables.Share[0].data();
    const std::uint16_t* share1 = tables.Share[1].data();
    const std::uint16_t* share2 = tables.Share[2].data();
    const std::uint64_t pixels = std::uint64_t{picture.Width} * picture.Height;
    const std::uint8_t* pixel = picture.Pixels;
    if (!CountLargePicture(picture.Pixels, pixels, tables, leaves))
        for (std::uint64_t k = 0; k < pixels; ++k, pixel += 3)
            ++leaves[share0[pixel[0]] + share1[pixel[1]] + share2[pixel[2]]].Count;
    // The occupied leaves: from the pixels when they are fewer than the leaves, else from
    // the leaves' counts.
    if (pixels < LevelSizes[Levels - 1]) {
        pixel = picture.Pixels;
        for (std::uint64_t k = 0; k < pixels; ++k, pixel += 3) {
            const std::uint32_t leaf = share0[pixel[0]] + share1[pixel[1]] + share2[pixel[2]];
            marks[leaf / 64] |= std::uint64_t{1} << (leaf % 64);
        }
    } else {
        for (std::uint32_t leaf = 0; leaf < LevelSizes[Levels - 1]; ++leaf)
            if (leaves[leaf].Count != 0)
                marks[leaf / 64] |= std::uint64_t{1} << (leaf % 64);
    }

    // Step 3: occupied leaves into the heap in ascending order, with their sums and their
    // ancestors' totals.
    for (std::uint32_t word = 0; word < marks.size(); ++word) {
        for (std::uint64_t bits = marks[word]; bits != 0; bits &= bits - 1) {
            const std::uint32_t leaf = word * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
            OctreeNode& node = leaves[leaf];
            const std::uint32_t count = node.Count;
            tree.Heap[++tree.HeapSize] = HeapEntry{Levels - 1, static_cast<std::uint16_t>(leaf)};
            node.Total = count;
            for (int k = 0; k < 3; ++k)
                node.Sum[k] = std::uint64_t{LeafComponent(leaf, k) + 4} * count;
            std::uint32_t number = leaf;
            for (int level = Levels - 2; level >= 0; --level) {
                const std::uint32_t child = number % 8;
                number /= 8;
                OctreeNode& ancestor = tree.LevelNodes[level][number];
                ancestor.Total += count;
                ancestor.Children = static_cast<std::uint8_t>(ancestor.Children | 1u << child);
            }
        }
    }

    // Step 4.
    for (std::uint32_t position = tree.HeapSize; position >= 1; --position)
        tree.SiftDown(position);

    // Step 5: merge the smallest subtrees into their parents.
    const std::uint32_t startSize = tree.HeapSize;
    int lastShown = 0;
    while (tree.HeapSize > maxColours) {
        if (ProgressStep(startSize - tree.HeapSize, startSize - maxColours, lastShown))
            ShowStatusText(window, FormatText("Quantisation: %d%%", lastShown * 10));
        const HeapEntry top = tree.Heap[1];
        const HeapEntry parentEntry{static_cast<std::uint8_t>(top.Level - 1),
                                    static_cast<std::uint16_t>(top.Number / 8)};
        OctreeNode& node = tree.Node(top);
        OctreeNode& parent = tree.Node(parentEntry);
        if (parent.Count != 0) {
            // The parent is in the heap already.
            tree.Heap[1] = tree.Heap[tree.HeapSize];
            --tree.HeapSize;
        } else {
            tree.Heap[1] = parentEntry;
        }
        parent.Count += node.Count;
        for (int k = 0; k < 3; ++k)
            parent.Sum[k] += node.Sum[k];
        parent.Children = static_cast<std::uint8_t>(parent.Children & ~(1u << (top.Number % 8)));
        tree.SiftDown(1);
    }

    // Step 6.
    tree.GiveIndices(0, 0, palette);

    // Step 7.
    ShowStatusText(window, "Quantising Image");
    return DitherMapToPalette(picture, palette, indices) < 0 ? QuantiseMapFailed : QuantiseOk;
}
