/*
 * Unpacks one bzip2 stream that follows an 8-byte header of magic and unpacked length, and sizes
 * the output buffer from that length.
 */
#include "foundation/TarnvikBzip2.h"

#include <bzlib.h>

#include <cstring>

#include "foundation/DataBuffer.h"

namespace {
constexpr uint32_t kMagic = 0xB394A7E1;
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kSlack = 20;
}  // namespace

bool TarnvikBzip2::decompressWithHeader(const DataBuffer& packed, DataBuffer& out, LogBase&) {
    const uint32_t size = packed.getSize();
    if (size < kHeaderSize) {
        out.clear();
        return true;
    }
    uint32_t magic = 0;
    uint32_t length = 0;
    std::memcpy(&magic, packed.getData(), 4);
    std::memcpy(&length, packed.getData() + 4, 4);
    if (magic != kMagic) return false;
    if (length == 0) {
        out.clear();
        return true;
    }
    // The first test keeps length + 20 from wrapping. For a length of 1000 the output buffer gets
    // room for 1020 bytes, and that capacity goes to bzip2 as produced, which it overwrites with
    // the count actually written.
    if (length > UINT32_MAX - kSlack || !out.ensureBuffer(length + kSlack)) return false;
    out.clear();
    // A header with no stream behind it yields an empty output and true.
    if (size == kHeaderSize) return true;

    unsigned int produced = length + kSlack;
    const int rc = BZ2_bzBuffToBuffDecompress(
        reinterpret_cast<char*>(out.getData()), &produced,
        const_cast<char*>(reinterpret_cast<const char*>(packed.getData() + kHeaderSize)),
        size - kHeaderSize, 0, 0);
    // The two zeros select bzip2's normal-memory mode and no verbosity.
    if (rc != BZ_OK) return false;
    out.setSize(produced);
    return true;
}
