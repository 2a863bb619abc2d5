#pragma once
// A hook on the bytes that pass a source or an output. observe sees every block a
// DataSource reads (its answer is not used); transform changes, in place, each block
// of at most 2048 bytes an Output is about to write (false fails the write).
#include <cstdint>

class LogBase;

class DataTransform {
public:
    virtual ~DataTransform() = default;
    virtual bool observe(const unsigned char*, uint32_t, LogBase&) { return true; }
    virtual bool transform(unsigned char*, uint32_t, LogBase&) { return true; }
};
