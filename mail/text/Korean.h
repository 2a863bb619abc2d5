#pragma once
// ISO-2022-KR to and from EUC-KR bytes (read and written as code page 949). The encoder
// writes ESC $ ) C once at the start of every non-empty text and never closes with SI.
#include <cstdint>

class DataBuffer;

class Korean {
public:
    virtual ~Korean() = default;

    void iso2022KrToEucKr(const uint8_t* in, int length, DataBuffer& out);
    void eucKrToIso2022Kr(const uint8_t* in, int length, DataBuffer& out);
};
