#pragma once
// The ordering the race data and the race engine use everywhere: passes of
// neighbour swaps. A pass walks the list once and swaps each pair of
// neighbours whose later entry must come first; passes repeat until one
// swaps nothing. Equal entries keep their previous order, which is therefore
// the last tie-break.
//
// Some of the rankings are no strict weak order (a rule that looks at laps
// for one pair and at times for another), so std::stable_sort would not
// reach the same order, and a ranking that cycles would never settle: the
// pass cap ends it. Where the relation is a strict weak order (by one key,
// ties kept), a stable sort reaches the very same order in n log n steps:
// long lists (laps, registrations) sort that way.

#include <cstddef>
#include <utility>

// The default cap: enough for every list the program sorts to settle.
constexpr int kNeighbourSortPassCap = 100000;

// Sorts [first, last) of a random-access range. mustSwap(earlier, later) is
// true when `later` must stand before `earlier`. Returns true when the order
// settled, false when the cap ended the sort (the range is then in the
// order the last pass left).
template <class Iterator, class MustSwap>
bool NeighbourSwapSort(Iterator first, Iterator last, MustSwap mustSwap, int passCap = kNeighbourSortPassCap)
{
    const auto count = last - first;
    if (count < 2)
        return true;
    // Every pass walks the whole range: with a ranking that is no strict
    // weak order, the tail behind the last swap is not settled for certain.
    for (int pass = 0; pass < passCap; ++pass) {
        bool swapped = false;
        for (decltype(last - first) i = 1; i < count; ++i) {
            if (mustSwap(first[i - 1], first[i])) {
                using std::swap;
                swap(first[i - 1], first[i]);
                swapped = true;
            }
        }
        if (!swapped)
            return true;
    }
    return false;
}

// The same over a whole container.
template <class Container, class MustSwap>
bool NeighbourSwapSort(Container &items, MustSwap mustSwap, int passCap = kNeighbourSortPassCap)
{
    return NeighbourSwapSort(items.begin(), items.end(), mustSwap, passCap);
}
