// Sorting of short runs, as the engine meets them: a subject's few records,
// a bucket of the time sort.
#ifndef VORNIX_INSERTION_SORT_H
#define VORNIX_INSERTION_SORT_H

#include <iterator>
#include <utility>

// Sorts [first, last) by insertion: stable, without extra memory, and the
// fastest sort for a few elements or for elements nearly in order already.
// Quadratic in the worst case, so only for short runs.
template <typename Iterator, typename Less>
void InsertionSort(Iterator first, Iterator last, Less less) {
    if (first == last) return;
    for (Iterator next = std::next(first); next != last; ++next) {
        auto element = std::move(*next);
        Iterator hole = next;
        for (; hole != first && less(element, *std::prev(hole)); --hole) {
            *hole = std::move(*std::prev(hole));
        }
        *hole = std::move(element);
    }
}

#endif
