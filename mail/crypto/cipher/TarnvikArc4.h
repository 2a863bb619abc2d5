#pragma once
// RC4 ("arc4"): a key of 1 to 256 bytes (zero-extended when the buffer is shorter), the
// keystream continuing from call to call until the key is set again, and the optional
// drop of the first 1536 keystream bytes. Encrypting and decrypting are the same
// operation. The destructor wipes the state.
#include <cstdint>

class DataBuffer;

class TarnvikArc4 {
public:
    TarnvikArc4();
    virtual ~TarnvikArc4();
    TarnvikArc4(const TarnvikArc4&) = delete;
    TarnvikArc4& operator=(const TarnvikArc4&) = delete;

    void setKey(const DataBuffer& key, int32_t keyLength);   // keyLength in bytes, brought into 1..256
    int32_t keyLength() const { return m_keyLength; }
    void initKeySchedule(const uint8_t* key, int32_t length);
    void crypt(const uint8_t* in, uint8_t* out, uint32_t count);
    DataBuffer* cryptBuffer(const DataBuffer& input);   // null when memory runs out
    bool discardInitialKeystream();                     // skips 1536 bytes

private:
    uint8_t m_s[256];
    uint8_t m_i = 0;
    uint8_t m_j = 0;
    int32_t m_keyLength = 16;
};
