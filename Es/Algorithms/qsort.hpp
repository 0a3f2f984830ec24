#pragma once
// In-place sort of array elements. Elements are swapped by their bytes, as the
// arrays move them, so no copy constructor or counted reference is touched.

#include <cstring>

namespace QSortDetail
{
template <class T>
inline void SwapBytes(T* a, T* b)
{
  if (a == b) return;
  alignas(T) unsigned char temp[sizeof(T)];
  memcpy(temp, static_cast<const void*>(a), sizeof(T));
  memcpy(static_cast<void*>(a), static_cast<const void*>(b), sizeof(T));
  memcpy(static_cast<void*>(b), temp, sizeof(T));
}
} // namespace QSortDetail

// Ascending order of compare (negative: the first argument goes first); the
// order of equal elements is not defined. Iterative quicksort: the larger part
// of each partition is stacked and the smaller one split further, so the stack
// never needs more than log2(n) entries; parts of 8 or fewer are finished by
// selection.
template <class T>
void QSort(T* items, int n, int (*compare)(const T*, const T*))
{
  if (n < 2) return;
  struct Range
  {
    int lo, hi; // inclusive
  };
  Range stack[64];
  int top = 0;
  stack[top++] = {0, n - 1};
  while (top > 0)
  {
    Range r = stack[--top];
    while (r.hi - r.lo + 1 > 8)
    {
      // The middle element is the pivot; it waits at lo while the rest is split.
      QSortDetail::SwapBytes(items + r.lo, items + r.lo + (r.hi - r.lo) / 2);
      const T* pivot = items + r.lo;
      int i = r.lo, j = r.hi + 1;
      for (;;)
      {
        while (compare(items + ++i, pivot) < 0)
          if (i == r.hi) break;
        while (compare(pivot, items + --j) < 0)
          if (j == r.lo) break;
        if (i >= j) break;
        QSortDetail::SwapBytes(items + i, items + j);
      }
      QSortDetail::SwapBytes(items + r.lo, items + j);
      // [lo, j - 1] <= pivot == items[j] <= [j + 1, hi]
      Range left = {r.lo, j - 1}, right = {j + 1, r.hi};
      if (left.hi - left.lo > right.hi - right.lo)
      {
        stack[top++] = left;
        r = right;
      }
      else
      {
        stack[top++] = right;
        r = left;
      }
    }
    // Selection: move the largest remaining element to the end.
    for (int end = r.hi; end > r.lo; end--)
    {
      int largest = r.lo;
      for (int k = r.lo + 1; k <= end; k++)
        if (compare(items + k, items + largest) > 0) largest = k;
      QSortDetail::SwapBytes(items + largest, items + end);
    }
  }
}
