// The digests of a DataSource: one loop reads the source in 20,000-byte chunks for
// every algorithm, copies and absorbs each chunk, and reports it to the monitor.
#include <cstdio>

#include "crypto/hash/HashAlgorithms.h"
#include "foundation/ArrayAlloc.h"
#include "foundation/DataBuffer.h"
#include "foundation/DataSource.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"

namespace {

// A failed read (the source logged why, an abort during the read included) ends the
// digest like an abort: a digest of part of the source is never answered as complete.
enum class Outcome { kNoChunkBuffer, kComplete, kAborted };

// Feeds the source to the digest chunk by chunk until the source reports its end, and every caller
// turns the outcome into its own answer. The digest must already be started, because nothing here
// initializes it.
template <typename Digest>
Outcome absorbSource(Digest& digest, DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer* copy,
                     const char* abortMessage) {
    constexpr uint32_t kChunk = 20000;
    // The buffer is freed after the loop on every path, so code inside the loop must break rather
    // than return.
    unsigned char* chunk = newUcharArray(kChunk + 8);
    if (chunk == nullptr) return Outcome::kNoChunkBuffer;
    Outcome outcome = Outcome::kComplete;
    // A read that succeeds with no bytes just loops again. The loop ends only when atEndOfStream
    // turns true, a read fails, or the monitor asks to stop.
    while (!source.atEndOfStream()) {
        uint32_t n = 0;
        if (!source.readSource(chunk, kChunk, n, monitor, log)) {
            outcome = Outcome::kAborted;
            break;
        }
        if (n == 0) continue;
        // The copy receives each chunk before it is digested. After a monitor abort, the copy and
        // the partial digest therefore cover the same bytes, the last chunk included.
        if (copy != nullptr) copy->append(chunk, n);
        digest.update(chunk, n);
        // consumeProgress answering true means the application asked to stop. By then the chunk
        // already counts in both the digest and the copy.
        if (monitor != nullptr && monitor->consumeProgress(n, log)) {
            log.logError(abortMessage);
            outcome = Outcome::kAborted;
            break;
        }
    }
    freeByteArray(chunk);
    return outcome;
}

// Shared by the three SHA-2 widths: bits picks 256, 384 or 512 in createNew, and a null engine
// fails before any read. An abort clears out, while a missing chunk buffer answers false with out
// untouched. Only a complete read appends digestLength bytes of result, which is sized for the 64
// of SHA-512.
bool sha2DataSource(int bits, const char* abortMessage, DataSource& source, DataBuffer& out, ProgressMonitor* monitor,
                    LogBase& log, DataBuffer* copy) {
    Sha2* digest = Sha2::createNew(bits);
    if (digest == nullptr) return false;
    const Outcome outcome = absorbSource(*digest, source, monitor, log, copy, abortMessage);
    bool ok = outcome == Outcome::kComplete;
    if (outcome == Outcome::kAborted) {
        out.clear();
    } else if (ok) {
        uint8_t result[64];
        digest->finalize(result);
        ok = out.append(result, digest->digestLength());
    }
    // The engine came from createNew, so it is deleted on every path once creation succeeded.
    delete digest;
    return ok;
}

// MD5 and MD4: the digest of what was read goes to the array, also after an abort.
template <typename Digest>
bool digestIntoArray(Digest& digest, DataSource& source, ProgressMonitor* monitor, LogBase& log, uint8_t* out,
                     DataBuffer* copy, const char* abortMessage) {
    // initialize runs here, so the caller's object needs no setup beforehand.
    digest.initialize();
    const Outcome outcome = absorbSource(digest, source, monitor, log, copy, abortMessage);
    // Only a missing chunk buffer leaves the array unwritten. An abort still finalizes, so the
    // array holds the digest of the bytes read while the answer is false.
    if (outcome == Outcome::kNoChunkBuffer) return false;
    digest.finalize(out);
    return outcome == Outcome::kComplete;
}

// The 16-byte digests answer into an array that hashDataSource appends on success only.
template <typename Digest>
bool digest16(Digest& digest, DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
              DataBuffer* copy) {
    uint8_t result[16];
    // On an abort result is filled but false returns first. out, already cleared by
    // hashDataSource, therefore stays empty for MD5 and MD4.
    if (!digest.digestDataSource(source, monitor, log, result, copy)) return false;
    return out.append(result, 16);
}

}  // namespace

bool Md5::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, uint8_t digest[16],
                           DataBuffer* copy) {
    return digestIntoArray(*this, source, monitor, log, digest, copy, "Digest MD5 aborted by application");
}

bool Md4::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, uint8_t digest[16],
                           DataBuffer* copy) {
    // A null array fails before the source is read.
    if (digest == nullptr) return false;
    return digestIntoArray(*this, source, monitor, log, digest, copy, "MD4 aborted by application");
}

bool Md2::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                           DataBuffer* copy) {
    // Unlike the 16-byte paths, out is cleared here and still receives the partial digest after an
    // abort, with false answered.
    out.clear();
    initialize();
    const Outcome outcome = absorbSource(*this, source, monitor, log, copy, "Digest MD2 aborted by application");
    if (outcome == Outcome::kNoChunkBuffer) return false;
    finalize(out);
    return outcome == Outcome::kComplete;
}

bool Sha1::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                            DataBuffer* copy) {
    out.clear();
    // This path is called without an instance, so a local object carries the running state.
    Sha1 digest;
    digest.initialize();
    const Outcome outcome = absorbSource(digest, source, monitor, log, copy, "Digest SHA1 aborted by application");
    if (outcome == Outcome::kNoChunkBuffer) return false;
    digest.finalizeToBuffer(out);
    return outcome == Outcome::kComplete;
}

bool Sha2::calcSha256DataSource(DataSource& source, DataBuffer& out, ProgressMonitor* monitor, LogBase& log,
                                DataBuffer* copy) {
    return sha2DataSource(256, "SHA-256 aborted by application", source, out, monitor, log, copy);
}

bool Sha2::calcSha384DataSource(DataSource& source, DataBuffer& out, ProgressMonitor* monitor, LogBase& log,
                                DataBuffer* copy) {
    return sha2DataSource(384, "SHA-384 aborted by application", source, out, monitor, log, copy);
}

bool Sha2::calcSha512DataSource(DataSource& source, DataBuffer& out, ProgressMonitor* monitor, LogBase& log,
                                DataBuffer* copy) {
    return sha2DataSource(512, "SHA-512 aborted by application", source, out, monitor, log, copy);
}

template <int Words>
bool Ripemd<Words>::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                                     DataBuffer* copy) {
    // 40 bytes hold the longest message, "RIPEMD320 aborted by application" at 32 characters.
    // Words * 32 turns Ripemd<5> into "RIPEMD160".
    char abortMessage[40];
    std::snprintf(abortMessage, sizeof abortMessage, "RIPEMD%d aborted by application", Words * 32);
    initialize();
    const Outcome outcome = absorbSource(*this, source, monitor, log, copy, abortMessage);
    if (outcome == Outcome::kNoChunkBuffer) return false;
    uint8_t result[Words * 4];
    this->finalize(result);
    // out is appended to, not cleared, because hashDataSource clears it beforehand. The partial
    // digest still lands in out after an abort.
    out.append(result, sizeof result);
    return outcome == Outcome::kComplete;
}

// The template body lives only in this file, so these four widths (128, 160, 256 and 320 bits) are
// the only ones other files can link against.
template bool Ripemd<4>::digestDataSource(DataSource&, ProgressMonitor*, LogBase&, DataBuffer&, DataBuffer*);
template bool Ripemd<5>::digestDataSource(DataSource&, ProgressMonitor*, LogBase&, DataBuffer&, DataBuffer*);
template bool Ripemd<8>::digestDataSource(DataSource&, ProgressMonitor*, LogBase&, DataBuffer&, DataBuffer*);
template bool Ripemd<10>::digestDataSource(DataSource&, ProgressMonitor*, LogBase&, DataBuffer&, DataBuffer*);

// After an abort, SHA-1, MD2 and the RIPEMD widths leave the digest of what was read in out, SHA-2
// clears it, and MD5 and MD4 never append it. All of them answer false.
bool hashDataSource(DataSource& source, int hashId, DataBuffer* copy, DataBuffer& out, ProgressMonitor* monitor,
                    LogBase& log) {
    out.clear();
    switch (hashId) {
    case hash_id::kSha1:
        return Sha1::digestDataSource(source, monitor, log, out, copy);
    case hash_id::kSha256:
        return Sha2::calcSha256DataSource(source, out, monitor, log, copy);
    case hash_id::kSha384:
        return Sha2::calcSha384DataSource(source, out, monitor, log, copy);
    case hash_id::kSha512:
        return Sha2::calcSha512DataSource(source, out, monitor, log, copy);
    case hash_id::kMd2: {
        Md2 digest;
        return digest.digestDataSource(source, monitor, log, out, copy);
    }
    case hash_id::kMd5: {
        Md5 digest;
        return digest16(digest, source, monitor, log, out, copy);
    }
    case hash_id::kMd4: {
        Md4 digest;
        return digest16(digest, source, monitor, log, out, copy);
    }
    // Each RIPEMD width runs on a temporary object, which digestDataSource initializes itself.
    case hash_id::kRipemd128: return Ripemd128().digestDataSource(source, monitor, log, out, copy);
    case hash_id::kRipemd160: return Ripemd160().digestDataSource(source, monitor, log, out, copy);
    case hash_id::kRipemd256: return Ripemd256().digestDataSource(source, monitor, log, out, copy);
    case hash_id::kRipemd320: return Ripemd320().digestDataSource(source, monitor, log, out, copy);
    // kGost (13) lands here too: it is named but not computed, so unlike hashBytes there is no
    // SHA-1 fallback.
    default:
        log.logError("Invalid hash algorithm ID");
        log.logDataLong("hashAlg", hashId);
        return false;
    }
}
