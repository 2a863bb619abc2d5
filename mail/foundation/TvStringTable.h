#pragma once
// Many strings packed into one text with their offsets and lengths, for lists built
// once and read by index. Empty strings are not kept.
#include <cstdint>
#include "foundation/ExtIntArray.h"
#include "foundation/StringBuffer.h"

class _tvStringTable {
public:
    _tvStringTable() = default;
    virtual ~_tvStringTable() = default;
    _tvStringTable(const _tvStringTable&) = delete;
    _tvStringTable& operator=(const _tvStringTable&) = delete;
    static _tvStringTable* createNew();   // null when memory runs out

    int32_t numStrings() const { return m_count; }
    bool append(const StringBuffer& sb);   // false when memory runs out
    // Replaces out with entry i; false, out empty, for an index outside the table.
    bool getString(int32_t i, StringBuffer& out) const;

private:
    int32_t m_count = 0;
    StringBuffer m_text;
    ExtIntArray m_offsets;
    ExtIntArray m_lengths;
};
