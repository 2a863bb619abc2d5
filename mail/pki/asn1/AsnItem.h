#pragma once
// A read-only, typed ASN.1 item: the decoder (AsnItemDecoder.h) converts contents by
// type, so a BIT STRING holds one byte per bit, an OBJECT IDENTIFIER or RELATIVE-OID
// its 32-bit arcs, a UTF8String its UTF-16 units in host order, a BOOLEAN its value;
// INTEGERs (two's complement, as encoded), strings, times and items of the other
// classes keep their octets. Constructed items own their children. getLength counts
// the elements of the content block (octets, bits, arcs or units); it is 0 for
// constructed items, NULL and BOOLEAN. Content blocks are wiped when freed.
#include <cstdint>

#include <tommath.h>

#include "foundation/TarnvikObject.h"

class ExtPtrArray;
class LogBase;
class StringBuffer;

class AsnItem : public TarnvikObject {
public:
    AsnItem() = default;
    ~AsnItem() override;
    AsnItem(const AsnItem&) = delete;
    AsnItem& operator=(const AsnItem&) = delete;

    static AsnItem* createNew();   // null when memory runs out
    void clear();                  // frees children or content; all fields 0

    bool isConstructed() const { return m_constructed; }
    uint8_t getClass() const { return m_class; }   // 0 universal .. 3 private
    int32_t getTag() const { return m_tag; }
    uint32_t getLength() const { return m_length; }
    // The content block (unsigned char, uint32_t or uint16_t elements by kind); null for
    // constructed items and empty contents.
    const void* getData() const { return m_constructed ? nullptr : m_block; }
    bool getBoolean() const { return m_boolean != 0; }

    int32_t numSubItems() const;
    AsnItem* getSubItem(int32_t n) const;   // null for primitives and out of range
    ExtPtrArray* getChildren() const { return m_constructed ? m_children : nullptr; }

    // The INTEGER's octets read unsigned into an initialised n (zero when none); true.
    bool getMpInt(mp_int& n, LogBase& log) const;
    // Appends the arcs joined by "." for tags 6 and 13, else "NOT AN OID".
    void getOidString(StringBuffer& out) const;

    // Appends the item's element of the XML form (DerToXml.h). OCTET STRINGs longer than
    // 256 octets go to external (a new DataBuffer each) when it is given.
    void appendXml(StringBuffer& out, ExtPtrArray* external) const;

    // Setters clear the item first and set tag, class and form for their kind. Blocks
    // passed as pointers come from newUcharArray and are owned by the item from then
    // on (also when the call fails); the Copy forms and setPrimitive copy. False when
    // memory runs out.
    void setBoolean(uint8_t value);
    bool setInteger(const void* octets, uint32_t n);
    void setBitString(unsigned char* bits, uint32_t bitCount);
    void setOctetString(unsigned char* octets, uint32_t n);
    void setNull();
    void setOid(uint32_t* arcs, uint32_t arcCount);
    void setRelativeOid(uint32_t* arcs, uint32_t arcCount);
    void setUtf8String(uint16_t* units, uint32_t unitCount);
    void setUtcTime(unsigned char* octets, uint32_t n);
    void setIa5String(unsigned char* octets, uint32_t n);
    void setT61String(unsigned char* octets, uint32_t n);
    void setPrintableString(unsigned char* octets, uint32_t n);
    bool setOctetStringCopy(const void* octets, uint32_t n);
    bool setUtcTimeCopy(const void* octets, uint32_t n);
    bool setIa5StringCopy(const void* octets, uint32_t n);
    bool setT61StringCopy(const void* octets, uint32_t n);
    bool setPrintableStringCopy(const void* octets, uint32_t n);
    // Children lists are owning; null makes an empty one.
    bool setSequence(ExtPtrArray* children);
    bool setSet(ExtPtrArray* children);
    bool setConstructed(int32_t tag, uint8_t cls, ExtPtrArray* children);
    bool setPrimitive(int32_t tag, uint8_t cls, const void* octets, uint32_t n);

private:
    void setBlock(int32_t tag, uint8_t cls, void* block, uint32_t count, uint32_t elementSize);
    bool setCopy(int32_t tag, uint8_t cls, const void* octets, uint32_t n);
    void appendTypedXml(StringBuffer& out, ExtPtrArray* external) const;
    void appendGenericXml(StringBuffer& out, ExtPtrArray* external) const;

    bool m_constructed = false;
    uint8_t m_class = 0;
    uint8_t m_boolean = 0;
    int32_t m_tag = 0;
    uint32_t m_length = 0;
    uint32_t m_blockBytes = 0;
    void* m_block = nullptr;
    ExtPtrArray* m_children = nullptr;
};
