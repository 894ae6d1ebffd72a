// General utilities.
#include "global/utils.h"

#include "global/olkmalloc.h"

#include <cstdlib>
#include <cstring>

namespace {

// Both public sorts run this one template, which makes gapped insertion passes over raw bytes, so
// elements must survive being moved by memcpy.
template <typename Compare>
void shellSort(void* array, size_t count, size_t size, Compare compare)
{
    if (count < 2 || size == 0)
        return;
    unsigned char stackTemp[128];
    unsigned char* temp = stackTemp;
    if (size > sizeof stackTemp) {
        temp = static_cast<unsigned char*>(olkmalloc(size, "shell_sort"));
        if (!temp)
            return;
    }
    auto* base = static_cast<unsigned char*>(array);
    size_t gap = count;
    while (gap > 1) {
        // 100 elements give gaps 45, 20, 9, 4, 1; the last pass at 1 is what guarantees full
        // order.
        gap = gap > 4 ? (5 * gap - 1) / 11 : 1;
        for (size_t i = gap; i < count; ++i) {
            std::memcpy(temp, base + i * size, size);
            size_t j = i;
            // The second argument points at the saved copy, not into the array, so compare must
            // not rely on addresses. Equal elements stop the shifting.
            while (j >= gap && compare(base + (j - gap) * size, temp) > 0) {
                std::memcpy(base + j * size, base + (j - gap) * size, size);
                j -= gap;
            }
            if (j != i)
                std::memcpy(base + j * size, temp, size);
        }
    }
    if (temp != stackTemp)
        std::free(temp);
}

} // namespace

void shell_sort(void* array, size_t count, size_t elementSize,
                int (*compare)(const void*, const void*))
{
    shellSort(array, count, elementSize, compare);
}

void shell_sort_r(void* array, size_t count, size_t elementSize,
                  int (*compare)(const void*, const void*, void*), void* userData)
{
    // Adapts the three-argument callback; capturing by reference works because the sort finishes
    // before returning.
    shellSort(array, count, elementSize,
              [&](const void* a, const void* b) { return compare(a, b, userData); });
}
