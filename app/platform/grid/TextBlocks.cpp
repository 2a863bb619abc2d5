/*
 * Text grows in room taken from the shared blocks under their lock; outgrowing it copies the bytes
 * to new room and never frees the old, which lives as long as the blocks.
 */
#include "platform/grid/TextBlocks.h"

#include <algorithm>
#include <cstring>

TextBlocks::Text::Text(TextBlocks& blocks, size_t room) : blocks_(blocks) { makeRoom(room); }

void TextBlocks::Text::append(std::string_view bytes) {
    const size_t at = size_;
    resize(size_ + bytes.size());
    std::memcpy(start_ + at, bytes.data(), bytes.size());
}

void TextBlocks::Text::resize(size_t size) {
    // Growth at least doubles, so appends stay cheap: room 8 asked for 9 bytes moves to room 16.
    if (size > room_) makeRoom(std::max(size, 2 * room_));
    size_ = size;
}

void TextBlocks::Text::makeRoom(size_t size) {
    char* moved = blocks_.allocate(size);
    if (size_ > 0) std::memcpy(moved, start_, size_);
    start_ = moved;
    room_ = size;
}

char* TextBlocks::allocate(size_t size) {
    const std::lock_guard<std::mutex> held(lock_);
    return blocks_.allocate(std::max<size_t>(size, 1));
}
