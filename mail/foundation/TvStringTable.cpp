/*
 * Appends each non-empty string end to end in m_text, recording its start in m_offsets and its
 * length in m_lengths. getString cuts entry i back out using those two values.
 */
#include "foundation/TvStringTable.h"

#include <new>

_tvStringTable* _tvStringTable::createNew() { return new (std::nothrow) _tvStringTable(); }

bool _tvStringTable::append(const StringBuffer& sb) {
    if (sb.getSize() == 0) return true;
    const uint32_t offset = m_text.getSize();
    if (!m_text.appendSb(sb)) return false;
    // Each later failure undoes the earlier steps, cutting m_text back to offset, so the text and
    // both arrays stay in step with m_count.
    if (!m_offsets.append(static_cast<int32_t>(offset))) {
        m_text.shorten(m_text.getSize() - offset);
        return false;
    }
    if (!m_lengths.append(static_cast<int32_t>(m_text.getSize() - offset))) {
        m_offsets.removeAt(m_offsets.getSize() - 1);
        m_text.shorten(m_text.getSize() - offset);
        return false;
    }
    ++m_count;
    return true;
}

bool _tvStringTable::getString(int32_t i, StringBuffer& out) const {
    out.clear();
    if (i < 0 || i >= m_count) return false;
    return out.appendN(m_text.getString() + m_offsets.elementAt(i), static_cast<uint32_t>(m_lengths.elementAt(i)));
}
