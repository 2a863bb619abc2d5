#pragma once
// CRC-32 of zip and zlib (ISO 3309 / IEEE 802.3: reflected polynomial 0x04C11DB7,
// initial value 0xFFFFFFFF, result inverted). The 256-entry table is built once per
// process on first use; threads that need it meanwhile wait until it is complete.

#include <cstdint>

class ZipCRC {
public:
    ZipCRC();   // running value already reset

    void reset();
    void update(const void* bytes, uint32_t count);
    uint32_t getCrc32() const { return ~m_running; }   // of everything fed since the reset

    static uint32_t crc32Of(const void* bytes, uint32_t count);   // 0 for no bytes
    static uint32_t reflectBits(uint32_t value, unsigned n);       // lowest n bits reversed

private:
    uint32_t m_running;
};
