#pragma once
// Reader of the library's packed blocks: the magic 0xB394A7E1 and the unpacked length,
// both 32-bit in the processor's byte order, then one bzip2 stream.
class DataBuffer;
class LogBase;

class TarnvikBzip2 {
public:
    // Replaces out with the unpacked bytes. A block shorter than 8 bytes, a length of 0
    // or a header without stream gives an empty output and true; a wrong magic gives
    // false with out untouched; a corrupt or truncated stream, or a stream that unpacks
    // to more than the header's length, gives false.
    bool decompressWithHeader(const DataBuffer& packed, DataBuffer& out, LogBase& log);
};
