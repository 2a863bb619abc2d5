/*
 * Holds the contents of AsnItem: each setter calls clear and then either setBlock, which takes
 * over a caller's block, setCopy, which copies octets into a new block, or setConstructed, which
 * installs an owning children list. clear wipes the content block before freeing it and deletes
 * the children list, so a setter never leaves earlier content behind. The readers interpret the
 * block by the tag and form the setter recorded.
 */
#include "pki/asn1/AsnItem.h"

#include <cstring>
#include <strings.h>

#include "foundation/ArrayAlloc.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

AsnItem::~AsnItem() { clear(); }

AsnItem* AsnItem::createNew() { return newObject<AsnItem>(); }

void AsnItem::clear() {
    delete m_children;
    if (m_block) {
        // m_blockBytes, not m_length, is wiped, since arcs and units take four and two bytes each.
        explicit_bzero(m_block, m_blockBytes);
        freeByteArray(m_block);
    }
    m_children = nullptr;
    m_block = nullptr;
    m_blockBytes = 0;
    m_constructed = false;
    m_class = 0;
    m_boolean = 0;
    m_tag = 0;
    m_length = 0;
}

int32_t AsnItem::numSubItems() const { return m_constructed && m_children ? m_children->getSize() : 0; }

AsnItem* AsnItem::getSubItem(int32_t n) const {
    if (!m_constructed || !m_children) return nullptr;
    return static_cast<AsnItem*>(m_children->elementAt(n));
}

bool AsnItem::getMpInt(mp_int& n, LogBase&) const {
    // Constructed, empty or unreadable contents all give zero and still true; the octets are read
    // unsigned, so a single FF reads as 255.
    if (m_constructed || !m_block || m_length == 0) {
        mp_zero(&n);
        return true;
    }
    if (mp_from_ubin(&n, static_cast<const unsigned char*>(m_block), m_length) != MP_OKAY) mp_zero(&n);
    return true;
}

void AsnItem::getOidString(StringBuffer& out) const {
    // Only universal primitive tags 6 and 13 hold arcs; arcs 1, 2, 840 come out as 1.2.840, and no
    // arcs append nothing.
    const bool arcs = m_class == 0 && !m_constructed && (m_tag == 6 || m_tag == 13);
    if (!arcs) {
        out.append("NOT AN OID");
        return;
    }
    const uint32_t* values = static_cast<const uint32_t*>(m_block);
    for (uint32_t i = 0; i < m_length; ++i) {
        if (i) out.appendChar('.');
        out.appendUint32(values[i]);
    }
}

// ---- setters

void AsnItem::setBlock(int32_t tag, uint8_t cls, void* block, uint32_t count, uint32_t elementSize) {
    clear();
    m_tag = tag;
    m_class = cls;
    m_block = block;
    // A null block gives length 0 whatever count says; the byte size is kept for wiping, so three
    // arcs are 12 bytes.
    m_length = block ? count : 0;
    m_blockBytes = block ? count * elementSize : 0;
}

bool AsnItem::setCopy(int32_t tag, uint8_t cls, const void* octets, uint32_t n) {
    unsigned char* copy = nullptr;
    if (octets && n) {
        copy = newUcharArray(n);
        if (copy) std::memcpy(copy, octets, n);
    }
    setBlock(tag, cls, copy, n, 1);
    // False only when non-empty octets could not be copied; the item is then left with its tag and
    // class and no content.
    return copy != nullptr || !octets || n == 0;
}

void AsnItem::setBoolean(uint8_t value) {
    clear();
    m_tag = 1;
    // Any non-zero value is stored as 1; the length stays 0.
    m_boolean = value ? 1 : 0;
}

bool AsnItem::setInteger(const void* octets, uint32_t n) { return setCopy(2, 0, octets, n); }
void AsnItem::setBitString(unsigned char* bits, uint32_t bitCount) { setBlock(3, 0, bits, bitCount, 1); }
void AsnItem::setOctetString(unsigned char* octets, uint32_t n) { setBlock(4, 0, octets, n, 1); }

void AsnItem::setNull() {
    clear();
    m_tag = 5;
}

void AsnItem::setOid(uint32_t* arcs, uint32_t arcCount) { setBlock(6, 0, arcs, arcCount, sizeof(uint32_t)); }
void AsnItem::setRelativeOid(uint32_t* arcs, uint32_t arcCount) { setBlock(13, 0, arcs, arcCount, sizeof(uint32_t)); }
void AsnItem::setUtf8String(uint16_t* units, uint32_t unitCount) { setBlock(12, 0, units, unitCount, sizeof(uint16_t)); }
void AsnItem::setUtcTime(unsigned char* octets, uint32_t n) { setBlock(23, 0, octets, n, 1); }
void AsnItem::setIa5String(unsigned char* octets, uint32_t n) { setBlock(22, 0, octets, n, 1); }
void AsnItem::setT61String(unsigned char* octets, uint32_t n) { setBlock(20, 0, octets, n, 1); }
void AsnItem::setPrintableString(unsigned char* octets, uint32_t n) { setBlock(19, 0, octets, n, 1); }
bool AsnItem::setOctetStringCopy(const void* octets, uint32_t n) { return setCopy(4, 0, octets, n); }
bool AsnItem::setUtcTimeCopy(const void* octets, uint32_t n) { return setCopy(23, 0, octets, n); }
bool AsnItem::setIa5StringCopy(const void* octets, uint32_t n) { return setCopy(22, 0, octets, n); }
bool AsnItem::setT61StringCopy(const void* octets, uint32_t n) { return setCopy(20, 0, octets, n); }
bool AsnItem::setPrintableStringCopy(const void* octets, uint32_t n) { return setCopy(19, 0, octets, n); }
bool AsnItem::setPrimitive(int32_t tag, uint8_t cls, const void* octets, uint32_t n) {
    return setCopy(tag, cls, octets, n);
}

bool AsnItem::setConstructed(int32_t tag, uint8_t cls, ExtPtrArray* children) {
    clear();
    m_tag = tag;
    m_class = cls;
    m_constructed = true;
    // If no list can be made the item stays constructed with no children, which numSubItems
    // reports as 0.
    m_children = children ? children : ExtPtrArray::createNewObject();
    if (!m_children) return false;
    // A list passed in by the caller is marked owning as well.
    m_children->ownsItems = true;
    return true;
}

bool AsnItem::setSequence(ExtPtrArray* children) { return setConstructed(16, 0, children); }
bool AsnItem::setSet(ExtPtrArray* children) { return setConstructed(17, 0, children); }
