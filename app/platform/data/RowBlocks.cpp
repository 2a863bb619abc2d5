#include "platform/data/RowBlocks.h"

#include "platform/data/MappedArray.h"

#include <algorithm>

namespace {

// A list of a few rows maps a small block; a long one grows to blocks of megabytes, which
// the system fills with pages only as they are written.
constexpr size_t kFirstBlock = 64 << 10;
constexpr size_t kLargestBlock = 4 << 20;
// Unmapping a block of megabytes takes a fraction of a millisecond.
constexpr size_t kReleasedAtOnce = 1;

size_t pageRounded(size_t size) {
    constexpr size_t kPage = 4096;
    return (size + kPage - 1) / kPage * kPage;
}

}  // namespace

RowBlocks::~RowBlocks() {
    while (!releaseSome()) {
    }
}

char* RowBlocks::allocate(size_t size, size_t alignment) {
    used_ = (used_ + alignment - 1) / alignment * alignment;
    if (blocks_.empty() || blocks_.back().size < used_ + size) {
        const size_t grown = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kLargestBlock);
        const size_t blockSize = pageRounded(std::max(grown, size));
        blocks_.push_back({static_cast<char*>(MappedMemory::Map(blockSize)), blockSize});
        used_ = 0;
    }
    char* at = blocks_.back().start + used_;
    used_ += size;
    return at;
}

void RowBlocks::keep(std::shared_ptr<RowBlocks> other) { kept_.push_back(std::move(other)); }

bool RowBlocks::releaseSome() {
    for (size_t n = 0; n < kReleasedAtOnce && !blocks_.empty(); ++n) {
        MappedMemory::Unmap(blocks_.back().start, blocks_.back().size);
        blocks_.pop_back();
    }
    used_ = blocks_.empty() ? 0 : blocks_.back().size;   // what is left is full: nothing goes in again
    if (!blocks_.empty() || kept_.empty())
        return blocks_.empty() && kept_.empty();
    if (kept_.back().use_count() > 1 || kept_.back()->releaseSome())
        kept_.pop_back();
    return kept_.empty();
}
