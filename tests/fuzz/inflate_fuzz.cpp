// The library's inflate decoder against zlib's inflate. The first byte chooses the
// mode and how the input is cut into calls. Hostile mode: the rest is a stream as it
// came; whenever zlib decodes it whole, the library must give the same bytes (it may
// refuse, or accept, what zlib refuses, but never crash or hang). Round-trip mode: the
// rest is compressed by zlib first, at a level and strategy the first byte chooses,
// and must come back exactly.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/InflateState.h"
#include "foundation/LogNull.h"
#include "foundation/OutputDataBuffer.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr size_t kMaxOutput = 1u << 20;

// False when zlib refuses the stream or it would decode to more than kMaxOutput.
bool zlibInflate(const Bytes& stream, bool raw, Bytes& out) {
    z_stream z{};
    if (inflateInit2(&z, raw ? -MAX_WBITS : MAX_WBITS) != Z_OK) return false;
    static Bytes area(kMaxOutput);   // filled once, not per run
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = area.data();
    z.avail_out = static_cast<uInt>(area.size());
    const int rc = inflate(&z, Z_FINISH);
    out.assign(area.data(), area.data() + z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool libraryInflate(const Bytes& stream, bool raw, size_t piece, Bytes& out) {
    InflateState state;
    state.setStartState(!raw);
    DataBuffer target;
    OutputDataBuffer sink(&target);
    LogNull log;
    uint32_t leftover = 0;
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = stream.size() - at < piece ? stream.size() - at : piece;
        if (!state.inflateBlock(stream.data() + at, static_cast<uint32_t>(n), leftover, sink, nullptr, log)) return false;
    }
    out.assign(target.getData(), target.getData() + target.getSize());
    return state.isFinished();
}

Bytes zlibDeflate(const uint8_t* data, size_t size, int level, int strategy, bool raw) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, raw ? -MAX_WBITS : MAX_WBITS, 8, strategy);
    Bytes out(deflateBound(&z, static_cast<uLong>(size)) + 16);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const bool raw = (control & 1) != 0;
    const size_t piece = (control & 2) != 0 ? 1 + (control >> 4) : 1u << 30;
    ++data;
    --size;
    Bytes expected;
    Bytes stream;
    if ((control & 4) != 0) {
        static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
        stream = zlibDeflate(data, size, (control >> 4) % 10, kStrategies[(control >> 2) & 3], raw);
        expected.assign(data, data + size);
    } else {
        stream.assign(data, data + size);
        if (!zlibInflate(stream, raw, expected)) {
            Bytes ignored;
            libraryInflate(stream, raw, piece, ignored);
            return 0;
        }
        // zlib stops at its end; what follows belongs to nobody.
    }
    Bytes decoded;
    if (!libraryInflate(stream, raw, piece, decoded) || decoded != expected) __builtin_trap();
    return 0;
}
