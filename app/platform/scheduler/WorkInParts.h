#pragma once
// Work split in numbered parts, done by the calling thread together with the program's
// thread pool. The caller asks `stop` before each part it takes; once it says so, no part
// is begun and the call returns when those under way are done, with how many parts, from
// the first, are done (all of them when nothing stopped it). Parts run at once and in any
// order; each is given the number of the runner doing it, below Runners(), so that it can
// write to output of its own. A pool thread that starts after the call has returned does
// nothing: the caller never waits for the pool to have a thread free.
#include <cstddef>
#include <functional>

namespace WorkInParts {

int Runners();
size_t Run(size_t parts, const std::function<void(size_t part, int runner)>& work, const std::function<bool()>& stop);

}  // namespace WorkInParts
