#pragma once
// The program's heap settings, made once at start, before anything else allocates.
//
// glibc keeps freed small blocks in "fast bins" behind its per-thread caches and sweeps
// them together whenever a large block is freed. Closing what holds many small blocks
// (an imported calendar's events, a long list's rows) then pays a sweep over all of them:
// 70 ms of the 20,000-event import. Without fast bins a small block is merged with its
// free neighbours as it is freed; the per-thread caches still serve the busiest sizes.
//
// Blocks of up to 32 MB come from the heap, and up to 32 MB freed at its top stay with the
// program: a month of many series is listed in blocks of megabytes, made anew whenever the
// agenda goes to another month, and each page fresh from the system costs a fault (on a
// virtual machine, half the time the listing took). More than that freed at the top goes
// back to the system: with 128 MB kept, a closed list of a million contacts left as much
// resident. Arrays as long as such a list are mapped apart (MappedArray), so that they
// leave no free stretch below the heap's top either.
//
// The threads share two heaps at most: with an arena per thread, what a sort's or a server
// read's threads freed stayed in arenas of their own, which gave little memory back and which
// later threads often did not meet again; each sort or refresh of a million contacts then
// left tens of megabytes more behind. One heap for every thread kept the memory flat but made a server's reading
// thread and the window wait on each other's lock for every row.
void UseProgramHeap();
