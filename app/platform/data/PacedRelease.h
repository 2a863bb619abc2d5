#pragma once
// Memory a window no longer needs (a closed list's million rows), freed on the window's
// thread a few milliseconds at a time between its events. Freed on a worker thread, every
// block went back under the heap's lock while the window allocated under the same lock: a
// list opened meanwhile waited on it for as long as the freeing ran. Freed at once, it
// would hold the window.
#include <functional>

namespace PacedRelease {

// `piece` frees the next part of what it holds and returns true once all is freed. Off
// the program's main thread, or without an application, it runs to the end at once. What
// is still to free when the application ends is left to the system.
void Add(std::function<bool()> piece);

}  // namespace PacedRelease
