#pragma once

#include <algorithm>
#include <utility>

namespace vtl {

namespace detail {

// Merges the sorted ranges [a, m) and [m, b) in place, stably, by rotating
// the middle part and recursing on both halves (no scratch memory).
template <typename T, typename Less>
void mergeInPlace(T* items, int a, int m, int b, Less& less) noexcept
{
    if (a >= m || m >= b || !less(items[m], items[m - 1]))
        return;
    if (m - a == 1) {
        // Move the single leading item past every item not after it.
        int lo = m, hi = b;
        while (lo < hi) {
            const int h = (lo + hi) / 2;
            if (less(items[h], items[a]))
                lo = h + 1;
            else
                hi = h;
        }
        std::rotate(items + a, items + a + 1, items + lo);
        return;
    }
    if (b - m == 1) {
        // Move the single trailing item before every item after it.
        int lo = a, hi = m;
        while (lo < hi) {
            const int h = (lo + hi) / 2;
            if (!less(items[m], items[h]))
                lo = h + 1;
            else
                hi = h;
        }
        std::rotate(items + lo, items + m, items + b);
        return;
    }
    const int mid = (a + b) / 2;
    const int n = mid + m;
    int start = m > mid ? n - b : a;
    int r = m > mid ? mid : m;
    const int p = n - 1;
    while (start < r) {
        const int c = (start + r) / 2;
        if (!less(items[p - c], items[c]))
            start = c + 1;
        else
            r = c;
    }
    const int end = n - start;
    if (start < m && m < end)
        std::rotate(items + start, items + m, items + end);
    if (a < start && start < mid)
        mergeInPlace(items, a, start, mid, less);
    if (mid < end && end < b)
        mergeInPlace(items, mid, end, b, less);
}

} // namespace detail

// Sorts items[0, n) stably by `less` without scratch memory or allocation, in
// O(n log^2 n) moves at worst: runs of 16 by insertion, then merged pairwise
// in place. Sorted input costs O(n) comparisons, and a list made of a few
// sorted runs (merged event lanes) little more.
template <typename T, typename Less>
void stableSortInPlace(T* items, int n, Less less) noexcept
{
    constexpr int kRun = 16;
    for (int a = 0; a < n; a += kRun) {
        const int b = std::min(a + kRun, n);
        for (int i = a + 1; i < b; ++i) {
            int j = i;
            while (j > a && less(items[j], items[j - 1])) {
                std::swap(items[j], items[j - 1]);
                --j;
            }
        }
    }
    for (int width = kRun; width < n; width *= 2)
        for (int a = 0; a + width < n; a += 2 * width)
            detail::mergeInPlace(items, a, a + width, std::min(a + 2 * width, n), less);
}

} // namespace vtl
