#pragma once
// Growable byte buffer with no terminator of its own. It owns its block, borrows one
// (never freed, wiped or written: a change first copies it into an owned block), adopts
// one allocated with newCharArray/newUcharArray, or hands its block over. Secure
// buffers wipe their bytes before releasing them. A buffer that must grow takes at
// least half its size again, so appending piece by piece stays linear. Operations that
// can fail return false and leave the content unchanged; none throws. A wrong validity
// marker ends the process.

#include <cstdint>

#include "foundation/TarnvikObject.h"
#include "foundation/ValidityMarker.h"

class LogBase;
class StringBuffer;
class XString;
struct MarkerTestAccess;

class DataBuffer : public TarnvikObject {
public:
    DataBuffer();
    DataBuffer(char* block, uint32_t n);   // adopts a heap block of n bytes
    ~DataBuffer() override;
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    static DataBuffer* createNewObject();   // null when memory runs out

    // Ownership. Adopted blocks come from newCharArray/newUcharArray; detached ones are
    // freed by the caller with freeByteArray.
    void takeData(char* block, uint32_t n);
    void takeDataBytes(unsigned char* block, uint32_t n);
    void takeDataChars(char* block, uint32_t n);
    void takeDataMem(void* block, uint32_t n);
    void borrowData(const void* bytes, uint32_t n);
    void borrowBytes(const unsigned char* bytes, uint32_t n);
    void takeBuffer(DataBuffer& other);
    void takeBufferOrClear(DataBuffer* other);
    unsigned char* detachData();
    void forgetData();

    void setSecure(bool secure) { m_secure = secure; }
    bool isSecure() const { return m_secure; }
    bool isBorrowed() const { return m_borrowed; }
    bool isValid() const { return m_marker == kMagic; }

    // Storage.
    uint32_t getSize() const { return m_size; }
    uint32_t getCapacity() const { return m_capacity; }
    unsigned char* getData() { return m_data; }
    const unsigned char* getData() const { return m_data; }
    const unsigned char* getDataAt(uint32_t i) const;   // null outside the content
    unsigned char byteAt(uint32_t i) const { return m_data && i < m_size ? m_data[i] : 0; }
    unsigned char firstByte() const { return byteAt(0); }
    unsigned char lastByte() const { return m_size ? byteAt(m_size - 1) : 0; }
    void setSize(uint32_t n) { m_size = n < m_capacity ? n : m_capacity; }
    void clear();             // keeps an owned block; forgets a borrowed one
    void clearAndFree();
    unsigned char* secureClear();
    bool ensureBuffer(uint32_t capacity);
    bool reallocate(uint32_t capacity);   // false when capacity is 0 or below size()
    void minimizeMemoryUsage();

    // Appending and inserting.
    bool append(const void* bytes, uint32_t n);
    bool appendExact(const void* bytes, uint32_t n);
    bool appendChar(unsigned char b);
    bool appendCharN(unsigned char b, uint32_t n);
    bool appendBuffer(const DataBuffer& other);
    bool appendSb(const StringBuffer& sb);
    bool appendStr(const char* str);
    bool appendRange(const DataBuffer& other, uint32_t offset, uint32_t n);
    bool appendUint32Le(uint32_t v);
    bool appendUtf16Z(const char16_t* s);
    bool appendUtf32Z(const char32_t* s);
    uint32_t appendUcs2AsUtf8(char16_t unit);   // bytes appended, 0 on failure
    bool prepend(const void* bytes, uint32_t n);

    // Removing, comparing, searching and byte order.
    void shorten(uint32_t n);
    void removeHead(uint32_t n);
    void removeChunk(int32_t pos, int32_t n);
    bool equals(const DataBuffer& other) const;
    bool equalsBytes(const void* bytes, uint32_t n) const;
    bool containsChar(unsigned char b) const;
    const unsigned char* findBytes(const void* bytes, uint32_t n) const;
    static const unsigned char* findBytesIn(const void* range, uint32_t rangeLength, const void* bytes,
                                            uint32_t n);
    bool findSubstring(const char* str, uint32_t start, uint32_t span, uint32_t& pos) const;
    bool containsSubstring(const char* str, uint32_t span) const;
    uint32_t replaceAllOccurrences(const void* pattern, uint32_t patternLength, const void* with,
                                   uint32_t withLength);
    void reverseBytes();
    void byteSwap21();
    void byteSwap4321();
    bool setToXor(const DataBuffer& a, const DataBuffer& b);
    bool is7bit(uint32_t n) const;

    // Encodings by name, trimmed and compared ASCII case-insensitively: "base64" or
    // "base-64", "qp" or "quoted-printable" ("qp-N" encodes with lines of N), "hex" or
    // "hexidecimal", "url" (and "url_rfc1738", "url_rfc2396", "url_rfc3986", "url_oauth"),
    // "modbase64" (decoding), "asc" or "ansi" (encoding). Decoding an unknown name adds
    // nothing; encoding by one leaves sb empty.
    bool appendEncoded(const char* text, const char* name);
    static bool encodeBytes(const char* name, const void* p, uint32_t n, StringBuffer& sb);
    bool encodeDb(const char* name, StringBuffer& sb) const;
    static bool bytesToHex(const void* p, uint32_t n, StringBuffer& sb);   // upper case
    bool toHexString(StringBuffer& sb) const;

    // Text: the content as UTF-16LE into UTF-8; an XML document to UTF-8 by its mark or its
    // declared encoding; whether bytes read as codePage would be better read as UTF-8.
    bool utf16ToUtf8Sb(StringBuffer& sb) const;
    bool convertXmlToUtf8(LogBase& log);
    bool looksLikeUtf8(int codePage) const;

    // A whole file replaces the content (capacity size + 32). A null log logs nothing.
    bool loadFile(const char* pathUtf8, LogBase* log);
    bool loadFileX(XString& path, LogBase& log);

    // Block-cipher padding up to a multiple of blockSize (8, or else 16). Schemes: 0
    // bytes of value n; 1 pseudo-random bytes then n; 2 pseudo-random; 3 zeros; 4 spaces.
    // Schemes 0 and 1 add a whole block to a buffer that is already a multiple. Removal
    // (schemes 0 and 1; others keep the content) drops as many bytes as the last byte
    // says: false with "Invalid padding", and unchanged, unless that is 1..blockSize, no
    // more than the size, and in scheme 0 every dropped byte holds it. Empty stays empty.
    bool appendPadding(int scheme, uint32_t blockSize);
    bool removePadding(int scheme, uint32_t blockSize, LogBase& log);

    // The content as 16-bit units in host order; an odd last byte is no unit.
    bool terminateAtUint16(uint16_t v);   // the unit becomes 0 and ends the content
    void replaceAllUint16(uint16_t from, uint16_t to);
    void removeUint16Occurrences(uint16_t v);
    void utf16ToUpper();
    void utf16ToLower();

private:
    friend struct MarkerTestAccess;
    static constexpr uint8_t kMagic = 0xDB;

    void checkValid() const;
    void mapUtf16Units(char16_t (*map)(char16_t));
    bool expandBuffer(uint32_t request, uint32_t smallestStep);
    bool growFor(uint32_t request, uint32_t smallestStep);
    bool makeExactRoom(uint32_t n);
    bool appendBytes(const void* bytes, uint32_t n, bool exactGrowth);
    bool makeOwned();
    void releaseBlock();
    void adopt(unsigned char* block, uint32_t size, uint32_t capacity, bool borrowed);

    uint32_t m_size;
    uint32_t m_capacity;
    uint8_t m_marker;
    bool m_borrowed;
    unsigned char* m_data;
    bool m_secure;
};

// Buffers are made and dropped by the thousand: both are inline, and one that never held
// a block of its own frees nothing.
inline DataBuffer::DataBuffer()
    : m_size(0), m_capacity(0), m_marker(kMagic), m_borrowed(false), m_data(nullptr), m_secure(false) {}

inline DataBuffer::~DataBuffer() {
    checkValid();
    clearMarker(m_marker);
    if (m_data && !m_borrowed) releaseBlock();
}

inline void DataBuffer::checkValid() const { checkMarker(m_marker, kMagic); }
