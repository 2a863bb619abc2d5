#pragma once
// An editable ASN.1 value: a tree of items that builders assemble from the constructors
// below and encode to DER, and that the BER decoder (Asn1Decoder.h) fills from bytes.
// A primitive item keeps contents of up to four octets inside itself and longer ones
// in an owned buffer; a constructed item has children, or the undecoded content octets
// of a shallow decode ("raw content", which wins when encoding). An item owns its whole
// subtree. The readers never check the class; the tag tests look at the number only.
// Decoded, INTEGER, OCTET STRING, BIT STRING and context-specific contents are wiped
// when freed: they are often key material.
#include <cstdint>

#include <tommath.h>

#include "foundation/TarnvikObject.h"

class ClsXml;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;

class Asn1 : public TarnvikObject {
public:
    Asn1();
    ~Asn1() override;
    Asn1(const Asn1&) = delete;
    Asn1& operator=(const Asn1&) = delete;

    static Asn1* createNew();   // null when memory runs out
    // Frees contents and subtree; back to a primitive universal item of tag 0.
    void clear();

    uint8_t getClass() const { return m_class; }   // 0 universal .. 3 private
    bool isPrimitive() const { return m_primitive; }
    int32_t getTag() const { return m_tag; }
    uint32_t getLength() const { return m_length; }   // content octets of a primitive item
    bool isSequence() const { return m_tag == 16; }
    bool isOid() const { return m_tag == 6; }
    bool hasRawContent() const { return m_rawContent != nullptr; }

    // Children: false, and nothing changed, unless the item is constructed, has a
    // children list and the child is not null; the item then owns the child.
    bool appendChild(Asn1* child);
    Asn1* getChild(int32_t n) const;   // null without a list or out of range
    int32_t numChildren() const;       // 0 without a list

    // Readers of a primitive item's content.
    bool getContentBytes(DataBuffer& out) const;   // appends
    // Replaces out's bytes; drops the 00 that a DER encoder puts before FF 8x.
    void getIntegerBytes(DataBuffer& out) const;
    // The INTEGER's octets read unsigned into an initialised n; false when there are none.
    bool getMpInt(mp_int& n) const;
    // Replaces out's bytes with the data octets (the unused-bits octet is dropped, never
    // applied); false unless the tag number is 3.
    bool getBitStringBytes(DataBuffer& out) const;
    // The BIT STRING's octets decoded as DER and read as an INTEGER into n.
    bool getBitStringInteger(mp_int& n, LogBase& log) const;
    // Dotted text, replacing out; false unless tag 6 with a complete text whose arcs
    // all fit 32 bits.
    bool getOidText(StringBuffer& out) const;

    // Appends the DER (definite lengths; SET children in their order). False, with what
    // was already appended left in place, when a content is missing or disagrees with
    // the length, or a child fails.
    bool encodeBer(DataBuffer& out, LogBase& log) const;
    // Decodes the raw content of a shallow decode into children and frees it; true at
    // once when there is none.
    bool expandRawContent(bool decodeConstructed, LogBase& log);

    // Constructors: a new item, or null when memory runs out or the input is refused.
    // Texts are zero-terminated and stored as they are; null text counts as empty.
    static Asn1* newBoolean(bool value);
    static Asn1* newInteger(int32_t value);
    static Asn1* newUnsignedInteger(const void* bytes, uint32_t n);   // null for no bytes
    static Asn1* newBitString(const void* bytes, uint32_t n);
    static Asn1* newOctetString(const void* bytes, uint32_t n);
    static Asn1* newNull();
    // Dotted decimal text, trimmed; null unless it starts with two arcs (0..2, and below
    // 40 under 0 and 1) and every arc is a decimal number below 2^32.
    static Asn1* newOid(const char* text);
    static Asn1* newUtf8String(const char* text);
    static Asn1* newSequence();
    static Asn1* newSet();
    static Asn1* newPrintableString(const char* text);
    static Asn1* newT61String(const char* text);
    static Asn1* newIa5String(const char* text);
    static Asn1* newUtcTime(const char* text);   // 4 bytes or fewer: the current time
    static Asn1* newUtcTimeNow();                // YYMMDDhhmmssZ in UTC
    static Asn1* newContextConstructed(int32_t n);
    // Takes the buffer (null for an empty content); it is freed also on failure.
    static Asn1* newContextPrimitive(int32_t n, DataBuffer* content);

    // The tree that an element of the XML form (DerToXml.h) stands for; null for
    // elements that have no Asn1 form. Children that convert to nothing are left out.
    static Asn1* fromXml(ClsXml& node, LogBase& log);

private:
    friend class BerDecoder;

    // A new item of that header; a primitive one holds the bytes, a constructed one an
    // empty children list.
    static Asn1* newItem(int32_t tag, uint8_t cls, bool primitive, const void* bytes, uint32_t n, bool secure);
    static Asn1* newText(int32_t tag, const char* text);
    bool setContent(const void* bytes, uint32_t n, bool secure);
    bool makeChildrenList();
    const unsigned char* contentData() const;

    uint8_t m_class = 0;
    bool m_primitive = true;
    int32_t m_tag = 0;
    uint32_t m_length = 0;
    unsigned char m_inline[4] = {0, 0, 0, 0};
    DataBuffer* m_content = nullptr;
    ExtPtrArray* m_children = nullptr;
    DataBuffer* m_rawContent = nullptr;
};

// Appends a length in the shortest definite form.
void encodeBerLength(uint32_t length, DataBuffer& out);
