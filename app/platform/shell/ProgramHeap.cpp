/*
 * Sets glibc's malloc options through mallopt, for the reasons given in the header.
 */
#include "platform/shell/ProgramHeap.h"

#include <malloc.h>

void UseProgramHeap() {
    mallopt(M_MXFAST, 0);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    mallopt(M_ARENA_MAX, 2);
}
