#pragma once
// Secret bytes and secret text kept AES-256 encrypted in memory under a key that
// belongs to the owning object and is passed to every call. An empty key receives 32
// random bytes on the first store, so every later store and read of that owner uses
// the same key. The plain form exists only in buffers marked secure; stored bytes are
// wiped before they are released. Reading with another key gives meaningless bytes,
// not a failure.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/TarnvikObject.h"

class LogBase;
class XString;

class tvSecureData : public TarnvikObject {
public:
    tvSecureData();
    ~tvSecureData() override;

    // False, and nothing stored, when a key must be created and the random source fails.
    bool setSecDataBytes(DataBuffer& key, const void* p, uint32_t n, LogBase& log);
    bool setSecData(DataBuffer& key, DataBuffer& db);
    // Replaces out (marked secure); false for an empty key or a failed decryption.
    bool getSecData(DataBuffer& key, DataBuffer& out, LogBase& log);
    bool isEmpty() const { return m_cipherText.getSize() == 0; }
    void secureClear();

    uint32_t storedSize() const { return m_cipherText.getSize(); }

private:
    DataBuffer m_cipherText;
};

class tvSecureString : public TarnvikObject {
public:
    bool setSecString(DataBuffer& key, const char* str, LogBase& log);   // UTF-8, no terminator
    bool getSecString(DataBuffer& key, XString& xs, LogBase& log);        // xs is wiped and marked secure
    bool isEmpty() const { return m_data.isEmpty(); }
    void secureClear() { m_data.secureClear(); }

private:
    tvSecureData m_data;
};
