#pragma once
// The bytes of a list's rows, side by side in large blocks mapped from the system, each
// block given back whole. Rows made one allocation each spread over the heap among what
// the window made meanwhile: freed, they stayed with the heap, and a closed list of a
// million contacts gave back almost nothing of its few hundred megabytes. Not for threads
// at once: a list's rows come in on its window's thread.
#include <cstddef>
#include <vector>

class RowBlocks {
public:
    RowBlocks() = default;
    ~RowBlocks();
    RowBlocks(const RowBlocks&) = delete;
    RowBlocks& operator=(const RowBlocks&) = delete;

    // Room for `size` bytes at a multiple of `alignment`, valid until the blocks are
    // released; never freed alone.
    char* allocate(size_t size, size_t alignment = 1);
    // Gives a few blocks back to the system; true once none is left.
    bool releaseSome();

private:
    struct Block {
        char* start;
        size_t size;
    };
    std::vector<Block> blocks_;
    size_t used_ = 0;   // of the last block
};
