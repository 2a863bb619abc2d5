/*
 * Implements the Asn1 item: where a primitive's content lives, the children list, the readers, DER
 * encoding and the constructors. Every constructor goes through newItem, which sets the header and
 * then either stores the content through setContent or makes an empty owning children list. The
 * readers reach the content through contentData, which picks the inline array or the buffer from
 * m_length alone. encodeBer writes the identifier and length, then the inline or buffered content,
 * the raw content or the children encoded one by one, recursively.
 */
#include "pki/asn1/Asn1.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/SystemTimeRec.h"
#include "pki/asn1/Asn1Decoder.h"

Asn1::Asn1() = default;

Asn1::~Asn1() { clear(); }

Asn1* Asn1::createNew() { return newObject<Asn1>(); }

// Deleting the children list frees the whole subtree, because makeChildrenList sets ownsItems. The
// memset wipes inline octets, which may hold part of a key.
void Asn1::clear() {
    delete m_content;
    delete m_children;
    delete m_rawContent;
    m_content = nullptr;
    m_children = nullptr;
    m_rawContent = nullptr;
    m_class = 0;
    m_tag = 0;
    m_primitive = true;
    m_length = 0;
    std::memset(m_inline, 0, sizeof m_inline);
}

// Safe to call twice; a list that already exists is kept with its children.
bool Asn1::makeChildrenList() {
    if (m_children) return true;
    m_children = ExtPtrArray::createNewObject();
    if (!m_children) return false;
    m_children->ownsItems = true;
    return true;
}

// m_length is set before the content is stored, since contentData decides between m_inline and
// m_content by it alone. Contents of up to four octets are copied inline, where the secure flag
// has no effect; clear wipes them instead.
bool Asn1::setContent(const void* bytes, uint32_t n, bool secure) {
    m_length = n;
    if (n <= sizeof m_inline) {
        if (n) std::memcpy(m_inline, bytes, n);
        return true;
    }
    m_content = DataBuffer::createNewObject();
    if (!m_content) return false;
    m_content->setSecure(secure);
    return m_content->append(bytes, n);
}

// A failed content copy or list allocation deletes the half-built item, so callers see null and
// nothing leaks. A constructed item ignores bytes and n.
Asn1* Asn1::newItem(int32_t tag, uint8_t cls, bool primitive, const void* bytes, uint32_t n, bool secure) {
    Asn1* item = createNew();
    if (!item) return nullptr;
    item->m_tag = tag;
    item->m_class = cls;
    item->m_primitive = primitive;
    const bool ok = primitive ? item->setContent(bytes, n, secure) : item->makeChildrenList();
    if (!ok) {
        delete item;
        return nullptr;
    }
    return item;
}

// An empty content still answers m_inline, never null; a 5-byte content answers the buffer's data.
const unsigned char* Asn1::contentData() const {
    if (m_length <= sizeof m_inline) return m_inline;
    return m_content ? m_content->getData() : nullptr;
}

bool Asn1::appendChild(Asn1* child) {
    if (m_primitive || !m_children || !child) return false;
    return m_children->appendPtr(child);
}

Asn1* Asn1::getChild(int32_t n) const {
    return m_children ? static_cast<Asn1*>(m_children->elementAt(n)) : nullptr;
}

int32_t Asn1::numChildren() const { return m_children ? m_children->getSize() : 0; }

// ---- readers

bool Asn1::getContentBytes(DataBuffer& out) const {
    // An empty content succeeds and appends nothing. A buffered content shorter than m_length is
    // refused rather than read past its end.
    if (m_length == 0) return true;
    const unsigned char* data = contentData();
    if (!data || (m_content && m_content->getSize() < m_length && m_length > sizeof m_inline)) return false;
    return out.append(data, m_length);
}

// Only a leading 00 followed by FF and a byte of 0x80 or more is dropped: 00 FF 80 01 becomes FF
// 80 01, while 00 80 01 is kept whole. On failure out is left empty.
void Asn1::getIntegerBytes(DataBuffer& out) const {
    out.clear();
    if (!getContentBytes(out)) return;
    if (out.getSize() >= 3 && out.byteAt(0) == 0x00 && out.byteAt(1) == 0xFF && out.byteAt(2) >= 0x80) {
        out.removeHead(1);
    }
}

// mp_from_ubin reads big-endian unsigned octets, so a content of FF reads as 255, not -1. The
// secure buffer wipes the copied octets when it goes.
bool Asn1::getMpInt(mp_int& n) const {
    DataBuffer octets;
    octets.setSecure(true);
    getIntegerBytes(octets);
    if (octets.getSize() == 0) return false;
    return mp_from_ubin(&n, octets.getData(), octets.getSize()) == MP_OKAY;
}

// The first content octet counts unused bits and is skipped: content 00 AB CD gives AB CD. An
// empty content succeeds with nothing.
bool Asn1::getBitStringBytes(DataBuffer& out) const {
    out.clear();
    if (m_tag != 3) return false;
    if (m_length == 0) return true;
    const unsigned char* data = contentData();
    return data != nullptr && out.append(data + 1, m_length - 1);
}

// The octets must begin with a complete DER item; bytes after it are ignored, and the item's tag
// is not checked before it is read as an integer.
bool Asn1::getBitStringInteger(mp_int& n, LogBase& log) const {
    DataBuffer octets;
    octets.setSecure(true);
    if (!getBitStringBytes(octets)) {
        log.logError("Failed to get bit string from ASN.1");
        return false;
    }
    if (octets.getSize() == 0) {
        log.logError("ASN.1 is empty.");
        return false;
    }
    uint32_t consumed = 0;
    Asn1* integer = DecodeToAsn(octets.getData(), octets.getSize(), consumed, log);
    if (!integer) return false;
    const bool ok = integer->getMpInt(n);
    delete integer;
    return ok;
}

bool Asn1::getOidText(StringBuffer& out) const {
    out.clear();
    if (m_tag != 6) return false;
    const unsigned char* data = contentData();
    if (!data) return false;
    uint64_t value = 0;
    bool first = true;
    for (uint32_t i = 0; i < m_length; ++i) {
        value = (value << 7) | (data[i] & 0x7F);
        // value is 64-bit, so one more 7-bit shift of a number under 2^32 cannot overflow before
        // this check.
        if (value > 0xFFFFFFFFu) {
            out.clear();
            return false;
        }
        if (data[i] & 0x80) continue;
        const uint32_t v = static_cast<uint32_t>(value);
        if (first) {
            const uint32_t arc0 = v < 40 ? 0 : v < 80 ? 1 : 2;
            out.appendUint32(arc0);
            out.appendChar('.');
            out.appendUint32(v - 40 * arc0);
            first = false;
        } else {
            out.appendChar('.');
            out.appendUint32(v);
        }
        value = 0;
    }
    // An empty content, or one whose only byte keeps the continuation bit, produces no text and
    // returns false.
    return out.getSize() != 0;
}

// ---- encoding

void encodeBerLength(uint32_t length, DataBuffer& out) {
    // Short form below 128; otherwise 0x80 plus the count of big-endian octets, so 300 (0x012C)
    // becomes 82 01 2C. A 32-bit length needs at most four.
    if (length < 128) {
        out.appendChar(static_cast<unsigned char>(length));
        return;
    }
    uint32_t count = 1;
    while (count < 4 && (length >> (8 * count)) != 0) ++count;
    out.appendChar(static_cast<unsigned char>(0x80 + count));
    for (uint32_t i = count; i > 0; --i) out.appendChar(static_cast<unsigned char>(length >> (8 * (i - 1))));
}

namespace {

// The class goes in the top two bits, 0x20 marks constructed, and a tag up to 30 fits the low five
// bits. Higher tags write 0x1F and then base-128 groups: tag 200 becomes 1F 81 48.
void encodeIdentifier(uint8_t cls, bool primitive, uint32_t tag, DataBuffer& out) {
    const unsigned char lead = static_cast<unsigned char>((cls & 3) * 64 + (primitive ? 0 : 0x20));
    if (tag <= 30) {
        out.appendChar(static_cast<unsigned char>(lead + tag));
        return;
    }
    out.appendChar(static_cast<unsigned char>(lead + 0x1F));
    int groups = 1;
    while (groups < 5 && (tag >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g) {
        const unsigned char bits = static_cast<unsigned char>((tag >> (7 * g)) & 0x7F);
        out.appendChar(g ? static_cast<unsigned char>(bits | 0x80) : bits);
    }
}

}  // namespace

// Children are encoded into a separate buffer first because their total length has to be written
// before them. Raw content from a shallow decode is copied as it stands, ahead of any children.
bool Asn1::encodeBer(DataBuffer& out, LogBase& log) const {
    encodeIdentifier(m_class, m_primitive, static_cast<uint32_t>(m_tag), out);
    if (m_primitive) {
        encodeBerLength(m_length, out);
        if (m_length <= sizeof m_inline) return out.append(m_inline, m_length);
        if (!m_content) {
            log.logError("No content for primitive!");
            return false;
        }
        if (m_content->getSize() != m_length) {
            log.logError("Length disagreement");
            return false;
        }
        return out.appendBuffer(*m_content);
    }
    if (m_rawContent) {
        encodeBerLength(m_rawContent->getSize(), out);
        return out.appendBuffer(*m_rawContent);
    }
    DataBuffer content;
    content.setSecure(true);
    for (int32_t i = 0; i < numChildren(); ++i) {
        const Asn1* child = getChild(i);
        if (!child || !child->encodeBer(content, log)) return false;
    }
    encodeBerLength(content.getSize(), out);
    return out.appendBuffer(content);
}

// ---- constructors

namespace {

// The minimal two's-complement octets of a 32-bit value.
uint32_t encodeInt32Content(int32_t value, unsigned char out[4]) {
    const uint32_t u = static_cast<uint32_t>(value);
    unsigned char all[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                            static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    uint32_t start = 0;
    const unsigned char fill = value < 0 ? 0xFF : 0x00;
    while (start < 3 && all[start] == fill && ((all[start + 1] & 0x80) == (fill & 0x80))) ++start;
    std::memcpy(out, all + start, 4 - start);
    return 4 - start;
}

}  // namespace

// True is written as FF, the DER form.
Asn1* Asn1::newBoolean(bool value) {
    const unsigned char octet = value ? 0xFF : 0x00;
    return newItem(1, 0, true, &octet, 1, false);
}

Asn1* Asn1::newInteger(int32_t value) {
    unsigned char octets[4];
    const uint32_t n = encodeInt32Content(value, octets);
    return newItem(2, 0, true, octets, n, true);
}

// Bytes are read as an unsigned big-endian number; a high first bit gets a 00 in front so the
// INTEGER stays positive (80 01 becomes 00 80 01). Leading zeros are not stripped.
Asn1* Asn1::newUnsignedInteger(const void* bytes, uint32_t n) {
    if (!bytes || n == 0) return nullptr;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    if (p[0] < 0x80) return newItem(2, 0, true, p, n, true);
    DataBuffer padded;
    padded.setSecure(true);
    if (!padded.appendChar(0x00) || !padded.append(p, n)) return nullptr;
    return newItem(2, 0, true, padded.getData(), padded.getSize(), true);
}

// A 00 unused-bits octet goes in front of the data. No bytes give an item with no content at all,
// not even that octet.
Asn1* Asn1::newBitString(const void* bytes, uint32_t n) {
    if (!bytes || n == 0) return newItem(3, 0, true, nullptr, 0, true);
    DataBuffer content;
    content.setSecure(true);
    if (!content.appendChar(0x00) || !content.append(bytes, n)) return nullptr;
    return newItem(3, 0, true, content.getData(), content.getSize(), true);
}

Asn1* Asn1::newOctetString(const void* bytes, uint32_t n) { return newItem(4, 0, true, bytes, bytes ? n : 0, true); }

Asn1* Asn1::newNull() { return newItem(5, 0, true, nullptr, 0, false); }

namespace {


// Reads one decimal arc below 2^32 at text[pos]; pos moves past it.
bool readArc(const char* text, uint32_t length, uint32_t& pos, uint32_t& arc) {
    uint64_t value = 0;
    const uint32_t start = pos;
    while (pos < length && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
        if (value > 0xFFFFFFFFu) return false;
        ++pos;
    }
    arc = static_cast<uint32_t>(value);
    return pos > start;
}

void appendSubidentifier(uint32_t value, DataBuffer& out) {
    int groups = 1;
    while (groups < 5 && (value >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g) {
        const unsigned char bits = static_cast<unsigned char>((value >> (7 * g)) & 0x7F);
        out.appendChar(g ? static_cast<unsigned char>(bits | 0x80) : bits);
    }
}

// Arcs separated by single dots; one dot may end the text.
bool encodeOidText(const char* text, uint32_t length, DataBuffer& out) {
    uint32_t pos = 0;
    uint32_t arcCount = 0;
    uint32_t firstArc = 0;
    while (pos < length) {
        uint32_t arc = 0;
        if (!readArc(text, length, pos, arc)) return false;
        // Any character after an arc other than a dot refuses the text; the dot is consumed.
        if (pos < length && text[pos++] != '.') return false;
        if (arcCount == 0) {
            if (arc > 2) return false;
            firstArc = arc;
        } else if (arcCount == 1) {
            // Under arcs 0 and 1 the second arc must be below 40, or the combined value would read
            // back under a different first arc; under 2 it only has to keep the sum below 2^32.
            if (firstArc < 2 && arc >= 40) return false;
            const uint64_t combined = 40ull * firstArc + arc;
            if (combined > 0xFFFFFFFFu) return false;
            appendSubidentifier(static_cast<uint32_t>(combined), out);
        } else {
            appendSubidentifier(arc, out);
        }
        ++arcCount;
    }
    return arcCount >= 2 && out.getSize() <= 511;
}

}  // namespace

Asn1* Asn1::newOid(const char* text) {
    StringBuffer trimmed(text ? text : "");
    trimmed.trimWhitespace();
    DataBuffer content;
    if (!encodeOidText(trimmed.getString(), trimmed.getSize(), content)) return nullptr;
    return newItem(6, 0, true, content.getData(), content.getSize(), false);
}

Asn1* Asn1::newText(int32_t tag, const char* text) {
    const uint32_t n = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
    return newItem(tag, 0, true, text, n, false);
}

Asn1* Asn1::newUtf8String(const char* text) { return newText(12, text); }
Asn1* Asn1::newPrintableString(const char* text) { return newText(19, text); }
Asn1* Asn1::newT61String(const char* text) { return newText(20, text); }
Asn1* Asn1::newIa5String(const char* text) { return newText(22, text); }

// A text longer than four bytes is stored unchecked as the time; anything shorter is replaced by
// the current time.
Asn1* Asn1::newUtcTime(const char* text) {
    if (text && std::strlen(text) > 4) return newText(23, text);
    return newUtcTimeNow();
}

// Each field is written as two digits, tens then units, so hour 2 becomes 02; the year keeps only
// its last two digits.
Asn1* Asn1::newUtcTimeNow() {
    SystemTimeRec now;
    now.setCurrentUtc();
    const unsigned fields[6] = {now.m_year % 100u, now.m_month, now.m_day, now.m_hour, now.m_minute, now.m_second};
    char text[14];
    for (int i = 0; i < 6; ++i) {
        text[2 * i] = static_cast<char>('0' + fields[i] / 10 % 10);
        text[2 * i + 1] = static_cast<char>('0' + fields[i] % 10);
    }
    text[12] = 'Z';
    text[13] = '\0';
    return newText(23, text);
}

Asn1* Asn1::newSequence() { return newItem(16, 0, false, nullptr, 0, false); }
Asn1* Asn1::newSet() { return newItem(17, 0, false, nullptr, 0, false); }
Asn1* Asn1::newContextConstructed(int32_t n) { return newItem(n, 2, false, nullptr, 0, false); }

// The buffer is taken over. Four octets or fewer are copied inline and the buffer is freed. A
// longer one becomes the item's content without a copy, with m_length set to match so encodeBer's
// length check passes. It is marked secure so it is wiped when the item is freed.
Asn1* Asn1::newContextPrimitive(int32_t n, DataBuffer* content) {
    if (content) content->setSecure(true);
    const uint32_t size = content ? content->getSize() : 0;
    if (size <= 4) {
        Asn1* item = newItem(n, 2, true, size ? content->getData() : nullptr, size, true);
        delete content;
        return item;
    }
    Asn1* item = newItem(n, 2, true, nullptr, 0, true);
    if (!item) {
        delete content;
        return nullptr;
    }
    item->m_length = size;
    item->m_content = content;
    return item;
}
