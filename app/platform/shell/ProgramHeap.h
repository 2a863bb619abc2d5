#pragma once
// The program's heap settings, made once at start, before anything else allocates.
//
// glibc keeps freed small blocks in "fast bins" behind its per-thread caches and sweeps
// them together whenever a large block is freed. Closing what holds many small blocks
// (an imported calendar's events, a long list's rows) then pays a sweep over all of them:
// 70 ms of the 20,000-event import. Without fast bins a small block is merged with its
// free neighbours as it is freed; the per-thread caches still serve the busiest sizes.
void UseProgramHeap();
