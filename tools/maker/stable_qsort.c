/* stable_qsort.c -- qsort as velmora-pack gets it from glibc: a stable merge sort
 *
 * libimagequant sorts colours whose keys tie (qsort in mediancut.c,
 * libimagequant.c, nearest.c). glibc (up to 2.36, Debian 12's) sorts by
 * merging, which keeps tied elements in their order; the page's C library
 * (musl) does not, so the page would choose other colours. A stable sort
 * puts every element where glibc's does: this one replaces musl's.
 */
#include <stdlib.h>
#include <string.h>

static void merge_pass(char* base, char* temp, size_t count, size_t size,
                       int (*compare)(const void*, const void*)) {
    if (count < 2) return;
    const size_t left = count / 2;
    merge_pass(base, temp, left, size, compare);
    merge_pass(base + left * size, temp, count - left, size, compare);
    char *a = base, *a_end = base + left * size, *b = a_end, *b_end = base + count * size, *out = temp;
    while (a < a_end && b < b_end) {
        /* Ties take the left element first: the sort keeps their order. */
        if (compare(a, b) <= 0) {
            memcpy(out, a, size);
            a += size;
        } else {
            memcpy(out, b, size);
            b += size;
        }
        out += size;
    }
    memcpy(out, a, (size_t)(a_end - a));
    out += a_end - a;
    memcpy(out, b, (size_t)(b_end - b));
    memcpy(base, temp, count * size);
}

/* Without memory for the merge: insertion, also stable. */
static void insertion_sort(char* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    char held[256];
    for (size_t i = 1; i < count; ++i) {
        for (size_t j = i; j > 0 && compare(base + (j - 1) * size, base + j * size) > 0; --j) {
            for (size_t done = 0; done < size; done += sizeof held) {
                const size_t n = size - done < sizeof held ? size - done : sizeof held;
                memcpy(held, base + j * size + done, n);
                memcpy(base + j * size + done, base + (j - 1) * size + done, n);
                memcpy(base + (j - 1) * size + done, held, n);
            }
        }
    }
}

void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    if (count < 2 || size == 0) return;
    char* temp = malloc(count * size);
    if (temp) {
        merge_pass(base, temp, count, size, compare);
        free(temp);
    } else {
        insertion_sort(base, count, size, compare);
    }
}
