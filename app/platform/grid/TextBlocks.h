#pragma once
// Texts made side by side on several threads at once (a sort's copies of a column's texts and
// their collation keys), in blocks mapped from the system and given back whole with them.
// From the heap, a sort of a million contacts took tens of megabytes of pages fresh from the
// system once a closed list had given its memory back, and on a virtual machine each page of
// 4 KiB cost a fault of ten microseconds or more. The blocks of megabytes come in pages of
// 2 MB, a fault each.
#include "platform/data/RowBlocks.h"

#include <mutex>
#include <string_view>

class TextBlocks {
public:
    // Bytes growing at the end of their room in the blocks: outgrown, they move to room
    // twice as large and leave the old behind until the blocks go. One thread writes them.
    class Text {
    public:
        Text(TextBlocks& blocks, size_t room);
        char* data() { return start_; }
        size_t size() const { return size_; }
        std::string_view view() const { return {start_, size_}; }
        void append(std::string_view bytes);
        void push_back(char byte) { append(std::string_view(&byte, 1)); }
        // Longer by bytes of no set value, or shorter.
        void resize(size_t size);

    private:
        void makeRoom(size_t size);

        TextBlocks& blocks_;
        char* start_ = nullptr;
        size_t size_ = 0;
        size_t room_ = 0;
    };

    // Room for `size` bytes, valid as long as the blocks; from any thread.
    char* allocate(size_t size);

private:
    std::mutex lock_;
    RowBlocks blocks_;
};
