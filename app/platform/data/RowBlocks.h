#pragma once
// The bytes of a list's rows, side by side in large blocks mapped from the system, each
// block given back whole. Rows made one allocation each spread over the heap among what
// the window made meanwhile: freed, they stayed with the heap, and a closed list of a
// million contacts gave back almost nothing of its few hundred megabytes. Not for threads
// at once: a list's rows come in on its window's thread, a server's streamed rows on the
// thread that reads them.
#include <cstddef>
#include <memory>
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
    // Keeps `other`, whose blocks rows kept here lie in too, until these are released.
    void keep(std::shared_ptr<RowBlocks> other);
    // Gives a few blocks back to the system; true once none is left. Blocks kept from
    // elsewhere go last, or only go with their last holder.
    bool releaseSome();

private:
    struct Block {
        char* start;
        size_t size;
    };
    std::vector<Block> blocks_;
    size_t used_ = 0;   // of the last block
    std::vector<std::shared_ptr<RowBlocks>> kept_;
};
