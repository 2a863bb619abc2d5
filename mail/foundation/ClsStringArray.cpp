/*
 * Keeps an owned list of StringBuffers. Every way in (UTF-8 text, lines, ANSI file text,
 * serialized text) ends in appendSb. appendSb normalises the string with prepareString and asks
 * checkDuplicate whether it goes in. While unique is set, checkDuplicate keeps a count per string
 * in the m_seen hash map. Serialize and AppendSerialized convert the list to and from
 * comma-separated Base64.
 */
#include "foundation/ClsStringArray.h"

#include <cstring>
#include <new>

#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikInt.h"
#include "foundation/XString.h"

namespace {
// Bucket count of the map made by the constructor, Clear and ensureHashMap; appendLines may swap
// in a larger one.
constexpr int32_t kSeenBuckets = 499;
}

ClsStringArray::ClsStringArray() { m_seen = HashMap::createNewObject(kSeenBuckets); }

ClsStringArray::~ClsStringArray() {
    CritSecExitor lock(this);
    deleteStrings();
    delete m_seen;
    m_seen = nullptr;
}

void ClsStringArray::deleteStrings() { m_strings.removeAllSbs(); }

int32_t ClsStringArray::get_Count() {
    CritSecExitor lock(this);
    return m_strings.getSize();
}

bool ClsStringArray::appendUtf8(const char* str) {
    if (str == nullptr) return false;
    return appendUtf8N(str, static_cast<uint32_t>(std::strlen(str)));
}

bool ClsStringArray::appendUtf8N(const char* bytes, uint32_t n) {
    CritSecExitor lock(this);
    if (bytes == nullptr) return false;
    StringBuffer* sb = StringBuffer::createNew();
    if (sb == nullptr) return false;
    // A zero length leaves the new buffer empty, so an empty string is still stored.
    if (n > 0 && !sb->appendN(bytes, n)) {
        delete sb;
        return false;
    }
    return appendSb(sb);
}

bool ClsStringArray::appendSb(StringBuffer* sb) {
    CritSecExitor lock(this);
    if (sb == nullptr) return false;
    prepareString(*sb);
    // Answers true in every case. When sb is a rejected duplicate or cannot be stored, it is
    // deleted and the caller must not use it afterwards.
    if (checkDuplicate(*sb) || !m_strings.appendPtr(sb)) delete sb;
    return true;
}

void ClsStringArray::prepareString(StringBuffer& sb) {
    CritSecExitor lock(this);
    if (trimStrings) sb.trimWhitespace();
    if (crlfLineEnds) sb.toCrlf();
    else sb.toLf();
    sb.minimizeMemory();
}

bool ClsStringArray::ensureHashMap() {
    CritSecExitor lock(this);
    if (m_seen == nullptr) m_seen = HashMap::createNewObject(kSeenBuckets);
    return m_seen != nullptr;
}

bool ClsStringArray::checkDuplicate(const StringBuffer& sb) {
    CritSecExitor lock(this);
    // If no map can be made, unique is switched off and the append goes ahead without duplicate
    // checks.
    if (unique && !ensureHashMap()) unique = false;
    if (!unique || m_seen == nullptr) return false;
    const auto* count = static_cast<const TarnvikInt*>(m_seen->hashLookupSb(sb));
    if (count != nullptr && rejectDuplicates) return true;
    // With rejectDuplicates off, a string seen before still goes in; an entry holding the previous
    // count plus one is inserted for it.
    const int32_t seen = count != nullptr ? count->value() : 0;
    TarnvikInt* raised = TarnvikInt::createNewObject(seen + 1);
    if (raised != nullptr && !m_seen->hashInsertSb(sb, raised)) delete raised;
    return false;
}

bool ClsStringArray::GetString(int32_t i, XString& out) {
    CritSecExitor lock(this);
    enterMethod("GetString");
    const bool ok = getStringAt(i, out);
    m_log.leaveContext();
    return ok;
}

bool ClsStringArray::getStringAt(int32_t i, XString& out) {
    CritSecExitor lock(this);
    out.clear();
    StringBuffer* sb = m_strings.sbAt(i);
    if (sb == nullptr) return false;
    // Normalises the stored string again, in place, so the current trimStrings and crlfLineEnds
    // settings apply when it is read.
    prepareString(*sb);
    // An empty stored string counts as success even when nothing was appended to out.
    return out.appendSbUtf8(*sb) || sb->getSize() == 0;
}

bool ClsStringArray::Clear() {
    CritSecExitor lock(this);
    deleteStrings();
    delete m_seen;
    // The map is remade only when unique is set; removeAllStrings leaves it null, and
    // ensureHashMap creates it on a later append.
    m_seen = unique ? HashMap::createNewObject(kSeenBuckets) : nullptr;
    return true;
}

void ClsStringArray::removeAllStrings() {
    CritSecExitor lock(this);
    deleteStrings();
    delete m_seen;
    m_seen = nullptr;
}

bool ClsStringArray::appendLines(const StringBuffer& text) {
    CritSecExitor lock(this);
    StringBuffer copy;
    copy.appendSb(text);
    // Every CR is removed first, so CR LF text and LF text split into the same pieces.
    copy.removeCharOccurrences('\r');
    if (copy.lastChar() == '\n') copy.shorten(1);
    ExtPtrArray pieces;
    copy.split(pieces, '\n', false, false);
    // A large first load gets a map sized for it.
    if (m_strings.getSize() == 0 && pieces.getSize() > 500) {
        // The new map has the piece count plus 32 buckets; the old map is deleted only once the
        // new one exists.
        if (HashMap* sized = HashMap::createNewObject(pieces.getSize() + 32)) {
            delete m_seen;
            m_seen = sized;
        }
    }
    for (int32_t i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* piece = pieces.sbAt(i);
        if (trimStrings) piece->trimWhitespace();
        appendSb(piece);
    }
    pieces.clearPointers();   // every piece now belongs to the array or is deleted
    return true;
}

bool ClsStringArray::appendAnsiText(const StringBuffer& text) {
    CritSecExitor lock(this);
    StringBuffer copy;
    copy.appendSb(text);
    copy.removeCharOccurrences('\r');
    copy.ansiToUtf8();
    return appendLines(copy);
}

bool ClsStringArray::LoadFromFile(const char* pathUtf8, LogBase& log) {
    CritSecExitor lock(this);
    XString path;
    path.setFromUtf8(pathUtf8);
    StringBuffer text;
    if (!text.loadFromFile(path, log)) return false;
    return appendAnsiText(text);
}

bool ClsStringArray::Serialize(StringBuffer& out) {
    CritSecExitor lock(this);
    ContentCoding coding;
    bool first = true;
    for (int32_t i = 0; i < m_strings.getSize(); ++i) {
        const StringBuffer* sb = m_strings.sbAt(i);
        if (sb == nullptr) continue;
        if (!first) out.appendChar(',');
        first = false;
        // An empty string writes nothing, leaving two adjacent commas: "a", "" and "b" give
        // "YQ==,,Yg==".
        if (sb->getSize() == 0) continue;
        StringBuffer encoded;
        coding.encodeBase64(sb->getString(), sb->getSize(), encoded);
        // Trimming removes the CR LF that encodeBase64 ends its output with; decodeBase64 skips
        // any line break inside a value.
        encoded.trimWhitespace();
        out.appendSb(encoded);
    }
    return true;
}

bool ClsStringArray::AppendSerialized(const StringBuffer& text) {
    CritSecExitor lock(this);
    ExtPtrArray pieces;
    text.split(pieces, ',', false, false);
    for (int32_t i = 0; i < pieces.getSize(); ++i) {
        const StringBuffer* piece = pieces.sbAt(i);
        DataBuffer decoded;
        ContentCoding::decodeBase64(piece->getString(), piece->getSize(), decoded);
        // An empty piece decodes to nothing and so becomes an empty string in the array.
        decoded.appendChar(0);
        appendUtf8(reinterpret_cast<const char*>(decoded.getData()));   // up to the first zero byte
    }
    // Unlike in appendLines, these pieces are still owned here and are deleted; appendUtf8 copied
    // their text into new buffers.
    pieces.removeAllSbs();
    return true;
}
