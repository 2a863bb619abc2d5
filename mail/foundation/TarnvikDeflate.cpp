/*
 * Keeps one zlib deflate stream and one InflateState per object. beginCompress writes the zlib
 * header and opens a raw deflate stream. Each moreCompress call deflates one payload through the
 * work buffer into out, ends it with a partial flush and extends the Adler-32. beginDecompress
 * replaces the inflater and inflates its first input, and moreDecompress continues with the same
 * inflater. Every inflate call writes through a BoundedOutput holding the limit. setWorkBufferSize
 * must succeed before moreCompress can work.
 */
#include "foundation/TarnvikDeflate.h"

#include <new>

#include "foundation/ArrayAlloc.h"
#include "foundation/DataBuffer.h"
#include "foundation/InflateState.h"
#include "foundation/LogBase.h"
#include "foundation/OutputDataBuffer.h"
#include "foundation/ProgressMonitor.h"

TarnvikDeflate::~TarnvikDeflate() {
    delete m_inflate;
    endDeflate();
    freeByteArray(m_work);
}

// The new buffer is allocated before the old one is freed, so a failed call keeps the previous
// buffer and size.
bool TarnvikDeflate::setWorkBufferSize(uint32_t size) {
    unsigned char* work = newUcharArray(size);
    if (work == nullptr) return false;
    freeByteArray(m_work);
    m_work = work;
    m_workSize = size;
    return true;
}

// deflateEnd frees zlib's internal state before the z_stream itself is deleted. Nulling the
// pointer makes a second call do nothing, as when the destructor follows beginCompress.
void TarnvikDeflate::endDeflate() {
    if (m_deflate == nullptr) return;
    deflateEnd(m_deflate);
    delete m_deflate;
    m_deflate = nullptr;
}

// Starting again discards any earlier stream. 0x78 0x9C is the usual zlib header for a 32 KiB
// window at default compression.
bool TarnvikDeflate::beginCompress(DataBuffer& out, LogBase&) {
    endDeflate();
    static const unsigned char kZlibHeader[2] = {0x78, 0x9C};
    if (!out.append(kZlibHeader, 2)) return false;
    m_deflate = new (std::nothrow) z_stream();
    if (m_deflate == nullptr) return false;
    // Negative window bits: zlib writes no header of its own; the Adler-32 is ours.
    if (deflateInit2(m_deflate, m_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete m_deflate;
        m_deflate = nullptr;
        return false;
    }
    // adler32 with no data returns the checksum's starting value, 1.
    m_adler32 = static_cast<uint32_t>(adler32(0, nullptr, 0));
    return true;
}

bool TarnvikDeflate::moreCompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    if (m_work == nullptr) {
        log.logError("No deflate buffer.");
        return false;
    }
    if (m_deflate == nullptr) {
        log.logError("Deflate not initialized.");
        return false;
    }
    // An empty payload produces no output and leaves the checksum unchanged.
    if (in.getSize() == 0) return true;
    // The checksum covers the uncompressed input, as the zlib trailer requires.
    m_adler32 = static_cast<uint32_t>(adler32(m_adler32, in.getData(), in.getSize()));
    m_deflate->next_in = const_cast<Bytef*>(in.getData());
    m_deflate->avail_in = in.getSize();
    for (;;) {
        m_deflate->next_out = m_work;
        m_deflate->avail_out = m_workSize;
        // Z_BUF_ERROR only means no progress was possible in this pass, so it is not treated as a
        // failure.
        const int rc = deflate(m_deflate, Z_PARTIAL_FLUSH);
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            log.logError("Deflate failed.");
            log.logDataLong("zlibResult", rc);
            return false;
        }
        // Only the part of the work buffer that deflate filled in this pass is appended.
        if (!out.append(m_work, m_workSize - m_deflate->avail_out)) {
            log.logError("Memory allocation failed.");
            return false;
        }
        // A full work buffer may leave flushed output behind: the payload is whole only
        // when all input is taken and the last step had room to spare.
        if (m_deflate->avail_in == 0 && m_deflate->avail_out != 0) return true;
        // The abort check runs only between passes, after each pass's output has been appended.
        if (monitor != nullptr && monitor->abortCheck()) {
            log.logInfo("Deflate aborted by application (2)");
            return false;
        }
    }
}

bool TarnvikDeflate::beginDecompress(bool expectZlibHeader, const DataBuffer& in, DataBuffer& out, LogBase& log,
                                     ProgressMonitor* monitor) {
    // Each begin throws away the previous inflater and its state.
    delete m_inflate;
    m_inflate = new (std::nothrow) InflateState();
    if (m_inflate == nullptr) return false;
    m_inflate->setStartState(expectZlibHeader);
    // An empty first input only sets the start state, and then succeeds.
    return in.getSize() == 0 || inflateInto(in, out, log, monitor);
}

bool TarnvikDeflate::moreDecompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    if (m_inflate == nullptr) {
        log.logError("Inflator not initialized.");
        return false;
    }
    return in.getSize() == 0 || inflateInto(in, out, log, monitor);
}

namespace {
// Refuses the write that would take the output past its limit, so a small hostile
// input cannot make the inflater fill memory.
class BoundedOutput : public OutputDataBuffer {
public:
    // m_room counts down across the writes of one inflate call. A write that does not fit is
    // refused whole, so nothing of it reaches the target.
    BoundedOutput(DataBuffer* target, uint32_t limit) : OutputDataBuffer(target), m_room(limit) {}
    bool writeRaw(const void* bytes, uint32_t count, ProgressMonitor* monitor, LogBase& log) override {
        if (count > m_room) {
            log.logError("Inflated data exceeds its limit.");
            return false;
        }
        m_room -= count;
        return OutputDataBuffer::writeRaw(bytes, count, monitor, log);
    }

private:
    uint32_t m_room;
};
}  // namespace

bool TarnvikDeflate::inflateInto(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    // A fresh sink is built on each call, so the limit applies per call. A limit of 0 becomes
    // 0xFFFFFFFF bytes of room.
    BoundedOutput sink(&out, m_inflateLimit ? m_inflateLimit : 0xFFFFFFFFu);
    uint32_t leftover = 0;
    // Bytes that inflateBlock reports as left over are not passed back to the caller.
    return m_inflate->inflateBlock(in.getData(), in.getSize(), leftover, sink, monitor, log);
}
