#pragma once
// A test seam, inert unless PLANDORA_READ_DELAY_MS is set when the program starts: then every
// read of rows waits that many milliseconds before each slice or batch it hands on (a list's
// rows read on the window's thread or on one of their own, work on a background session, the
// program's own queries through its connection), as on a slow disk or a distant server. A test
// that passes only because its rows came fast fails under it:
//     cmake --build --preset default -j 4
//     PLANDORA_READ_DELAY_MS=30 ctest --test-dir build/default -L 'gui|unit|peer' -R app -j 6
// and is mended by waiting for what it means (QTRY_* with a generous limit), never by a longer sleep.

// Waits the delay asked for, on whatever thread reads; returns at once when none is.
void WaitAsASlowReadWould();
