/*
 * Implements the AES engine around the aes_blocks primitives. makeKey expands the held key into
 * the single schedule, in encryption or decryption form, and the block-level routines refuse work
 * when that form does not suit the mode. Whole-buffer calls and first chunks rebuild the schedule,
 * then pass whole blocks to the block level, with encryptPadded supplying the padded tail. Later
 * chunks reuse the schedule and take their chaining value from the caller. CFB-1 runs bit by bit
 * on the forward cipher, counter mode keeps its stream in caller memory, and the free routines
 * wrap a local engine for in-memory secrets.
 */
#include "crypto/cipher/Rijndael2.h"

#include <strings.h>

#include <cstring>

#include "crypto/cipher/CipherFraming.h"
#include "crypto/hash/Md5.h"
#include "foundation/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"

namespace {

// The AES block size in bytes, which also serves as the pad block and the IV length.
constexpr uint32_t kBlock = 16;
const char kDecryptionFormKey[] = "AES key schedule is in decryption form; encryption needs an encryption set-up.";
const char kEncryptionFormKey[] = "AES key schedule is in encryption form; decryption needs a decryption set-up.";

// Rounds down to whole blocks: 37 gives 32 and 15 gives 0.
uint32_t wholeBlockBytes(uint32_t n) { return n - n % kBlock; }

// The byte-swap flag, then padding removal, on a decrypted last piece; false, with out
// wiped, when the padding is not sound.
bool finishDecryption(DataBuffer& out, bool byteSwap, int scheme, LogBase& log) {
    // Nothing was decrypted, so there is no padding to check, and this counts as success.
    if (out.getSize() == 0) return true;
    // The padding is read from the bytes after the 4-byte groups are reversed, so the swap has to
    // come first.
    if (byteSwap) out.byteSwap4321();
    const uint32_t before = out.getSize();
    // removePadding shrinks out in place; when it fails, the plaintext is wiped before the caller
    // deletes the buffer.
    if (!out.removePadding(scheme, kBlock, log)) {
        out.secureClear();
        return false;
    }
    // A piece that unpads to nothing still succeeds but logs both sizes, for example 16 before and
    // 0 after when the whole block was padding.
    if (out.getSize() == 0) {
        log.logDataUint32("outSizeBeforeUnpadding", before);
        log.logDataUint32("outSizeAfterUnpadding", 0);
    }
    return true;
}

}  // namespace

// The IV and the schedule start zeroed, and the key buffer is marked secure like the other buffers
// here that hold key material.
Rijndael2::Rijndael2() {
    std::memset(m_iv, 0, sizeof m_iv);
    m_schedule.wipe();
    m_key.setSecure(true);
}

Rijndael2::~Rijndael2() {
    m_key.secureClear();
    explicit_bzero(m_iv, sizeof m_iv);
    m_schedule.wipe();
}

int32_t Rijndael2::setKeyLength(int32_t bits) {
    // Rounds up to the next AES size: 100 gives 128, 150 gives 192, and 200 or anything larger
    // gives 256.
    m_keyBits = bits >= 193 ? 256 : bits >= 129 ? 192 : 128;
    return m_keyBits;
}

bool Rijndael2::setKey(const DataBuffer& key) {
    // The new key takes effect only at the next makeKey, that is at the next whole-buffer call or
    // first chunk; middle and last chunks keep the old schedule.
    return replaceKey(m_key, key);
}

bool Rijndael2::setKeyFromPassPhrase(const char* text) {
    // The derived key sits in a secure local buffer, and setKey copies it into m_key.
    DataBuffer key;
    key.setSecure(true);
    keyFromPassPhrase(text, key);
    return setKey(key);
}

void Rijndael2::setIV(const DataBuffer& iv) {
    // Zeroing first is what zero-extends a short IV: an 8-byte IV leaves bytes 8 to 15 zero.
    std::memset(m_iv, 0, sizeof m_iv);
    copyPrefix(m_iv, iv, kBlock);
}

bool Rijndael2::makeKey(int32_t newMode, bool encrypt, LogBase& log) {
    uint8_t work[32] = {};
    // At most 32 key bytes are read, and a shorter key is zero-extended; expand then uses
    // m_keyBits/8 of them, so a 16-byte key at 256 bits gets 16 zero bytes added.
    copyPrefix(work, m_key, 32);
    // This is cleared before validation so that a refused mode leaves the engine uninitialised,
    // and the block level then refuses too.
    m_initialised = false;
    // Modes 3 and 4 pass here for counter mode; only ids outside 0 to 4 fail.
    if (newMode < kCbc || newMode > 4) {
        log.logError("AES invalid mode");
        log.logDataLong("mode", newMode);
        explicit_bzero(work, sizeof work);
        return false;
    }
    m_scheduleMode = newMode;
    m_encrypting = encrypt;
    m_schedule.expand(work, m_keyBits / 8);
    explicit_bzero(work, sizeof work);
    // Only the CBC and ECB decryption paths need the inverted schedule; CFB-1 decryption and
    // counter mode build with encrypt true because they use only the forward cipher.
    if (!encrypt) m_schedule.invert();
    m_initialised = true;
    return true;
}

// ---------------------------------------------------------------- block level

int64_t Rijndael2::encryptBlocks(const uint8_t* in, int64_t bitCount, uint8_t* out) {
    // The CFB-1 register is a copy of the IV that is never written back, so every call starts
    // again at the IV.
    uint8_t chain[16];
    std::memcpy(chain, m_iv, kBlock);
    if (mode == kCfb1) {
        if (!in || bitCount <= 0) return 0;
        if (!m_initialised) return -5;
        if (!m_encrypting) return -6;
        // Only whole 128-bit blocks are processed: 300 bits gives 256 bits, which is 32 bytes.
        const int64_t bits = bitCount - bitCount % 128;
        cfb1(chain, in, out, uint32_t(bits / 8), true);
        return bits;
    }
    // The chain passed on is also a copy of the IV, so the CBC path starts from the IV as well.
    return encryptBlocksChained(in, bitCount, out, chain);
}

int64_t Rijndael2::encryptBlocksChained(const uint8_t* in, int64_t bitCount, uint8_t* out, uint8_t chain[16]) {
    if (!in || bitCount <= 0) return 0;
    if (!m_initialised) return -5;
    if (!m_encrypting) return -6;
    // bitCount is truncated to whole blocks: 200 bits gives 1 block and a return of 128.
    const size_t blocks = size_t(bitCount / 128);
    uint8_t start[16];
    // start is a working copy and chain is not advanced here, which is why the callers copy the
    // last ciphertext block into their chain afterwards. CFB-1 and counter mode reach the final
    // else and get -1.
    std::memcpy(start, chain ? chain : m_iv, kBlock);
    // CFB-1 and counter mode get -1 from the branch below, because this routine serves only CBC
    // and ECB.
    if (mode == kCbc) aes_blocks::encryptCbc(m_schedule, start, in, out, blocks);
    else if (mode == kEcb) aes_blocks::encryptEcb(m_schedule, in, out, blocks);
    else return -1;
    return int64_t(blocks) * 128;
}

bool Rijndael2::decryptBlocks(const uint8_t* in, int64_t bitCount, uint8_t* out, uint32_t& outBytes, LogBase& log) {
    outBytes = 0;
    if (!m_initialised) return log.logError("AES not initialized."), false;
    // The schedule's form must suit the mode: CBC and ECB need the inverse schedule, while CFB-1
    // needs the forward one because it decrypts by encrypting the register.
    if (mode != kCfb1 && m_encrypting) return log.logError(kEncryptionFormKey), false;
    if (mode == kCfb1 && !m_encrypting) return log.logError(kDecryptionFormKey), false;
    if (mode < kCbc || mode > kCfb1) {
        log.logError("AES invalid mode");
        log.logDataLong("mode", mode);
        return false;
    }
    // Empty input is not an error; outBytes simply stays 0.
    if (!in || bitCount <= 0) return true;
    uint8_t chain[16];
    // This is a working copy, so every call restarts from the IV and m_iv is left unchanged.
    std::memcpy(chain, m_iv, kBlock);
    const size_t blocks = size_t(bitCount / 128);
    // For CFB-1, encrypt false makes the feedback bit the input bit, which is the ciphertext.
    if (mode == kCbc) aes_blocks::decryptCbc(m_schedule, chain, in, out, blocks);
    else if (mode == kEcb) aes_blocks::decryptEcb(m_schedule, in, out, blocks);
    else cfb1(chain, in, out, uint32_t(blocks * kBlock), false);
    outBytes = uint32_t(blocks * kBlock);
    return true;
}

bool Rijndael2::decryptBlocksChained(const uint8_t* in, int64_t bitCount, uint8_t* out, uint32_t& outBytes,
                                     uint8_t chain[16], LogBase& log) {
    outBytes = 0;
    if (!m_initialised) return log.logError("AES not yet initialized."), false;
    // Chunked decryption serves only CBC and ECB, so CFB-1 and counter mode are refused here.
    if (mode != kCbc && mode != kEcb) {
        log.logError("Invalid AES mode");
        log.logDataLong("mode", mode);
        return false;
    }
    if (m_encrypting) return log.logError(kEncryptionFormKey), false;
    // CBC chunks read and advance the caller's record, while ECB ignores it and may be given null.
    if (mode == kCbc && !chain) return log.logError("AES chunk decryption needs a chaining record."), false;
    if (!in || bitCount <= 0) return true;
    const size_t blocks = size_t(bitCount / 128);
    if (mode == kCbc) aes_blocks::decryptCbc(m_schedule, chain, in, out, blocks);
    else aes_blocks::decryptEcb(m_schedule, in, out, blocks);
    outBytes = uint32_t(blocks * kBlock);
    return true;
}

// CFB with 1-bit segments (SP 800-38A): one block encryption per bit, the register
// shifted left by one bit and fed the ciphertext bit.
void Rijndael2::cfb1(uint8_t reg[16], const uint8_t* in, uint8_t* out, uint32_t bytes, bool encrypt) {
    for (uint32_t i = 0; i < bytes; ++i) {
        uint8_t result = 0;
        for (int bit = 7; bit >= 0; --bit) {
            uint8_t o[16];
            aes_blocks::encryptBlock(m_schedule, reg, o);
            const uint8_t inBit = (in[i] >> bit) & 1;
            // Only the top bit of the first output byte is used as keystream: o[0] = 0x9A gives 1.
            const uint8_t outBit = inBit ^ (o[0] >> 7);
            result |= uint8_t(outBit << bit);
            // Shifts the 128-bit register left by one bit across its bytes, most significant byte
            // first.
            for (int k = 0; k < 15; ++k) reg[k] = uint8_t((reg[k] << 1) | (reg[k + 1] >> 7));
            // The ciphertext bit enters the register: the output bit when encrypting and the input
            // bit when decrypting, so both directions feed the same bits.
            reg[15] = uint8_t((reg[15] << 1) | (encrypt ? outBit : inBit));
        }
        out[i] = result;
    }
}

// ---------------------------------------------------------------- whole buffers

namespace {

// Why the block level refused an encryption, for the log.
const char* encryptionRefusal(int64_t code) {
    switch (code) {
        case -5: return "AES not initialized.";
        case -6: return kDecryptionFormKey;
        // Covers -1 and any other negative code.
        default: return "AES mode not available for this operation.";
    }
}

}  // namespace

DataBuffer* Rijndael2::encryptAll(const DataBuffer& input, LogBase& log) {
    // Empty input returns before the schedule is built, so a bad mode is not reported for it.
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    // The schedule is rebuilt on every call so that key, key length and mode changes take effect;
    // CFB-1 uses this forward schedule as well.
    if (!makeKey(mode, true, log)) return nullptr;
    uint8_t chain[16];
    // chain carries the running value between the two run calls, first over the input's whole
    // blocks and then over the padded tail. CFB-1 bypasses the block level and advances chain
    // itself, bit by bit.
    std::memcpy(chain, m_iv, kBlock);
    int64_t refusal = 0;
    DataBuffer* out = encryptPadded(input, paddingScheme, kBlock, kBlock, 1003, "AES padding must be a multiple of 16.",
                                    log, [&](const uint8_t* in, uint8_t* o, uint32_t n) {
                                        // After one refusal, encryptBlocksChained is not called
                                        // again, and its negative code is kept until encryptPadded
                                        // returns.
                                        if (mode == kCfb1) cfb1(chain, in, o, n, true);
                                        else if (refusal >= 0) refusal = encryptBlocksChained(in, int64_t(n) * 8, o, chain);
                                        // For CBC, the last ciphertext block becomes the start of
                                        // the tail: after a 32-byte head, chain is set to bytes 16
                                        // to 31 of the output.
                                        if (mode == kCbc && refusal > 0) std::memcpy(chain, o + n - kBlock, kBlock);
                                    });
    // encryptPadded cannot see the refusal, so the buffer it made is discarded here.
    if (out && refusal < 0) {
        log.logError(encryptionRefusal(refusal));
        delete out;
        return nullptr;
    }
    return out;
}

DataBuffer* Rijndael2::decryptAll(const DataBuffer& input, LogBase& log) {
    if (input.getSize() == 0) {
        log.logInfo("Input data size is 0.");
        return DataBuffer::createNewObject();
    }
    // The forward schedule is built for CFB-1 and the inverse for every other mode; counter mode
    // then fails as an invalid mode in decryptBlocks.
    if (!makeKey(mode, mode == kCfb1, log)) return nullptr;
    // Only whole blocks are decrypted, and trailing bytes are dropped: 37 bytes of input yield a
    // 32-byte result.
    DataBuffer* out = newCipherResult(wholeBlockBytes(input.getSize()), 1006, log);
    if (!out) return nullptr;
    uint32_t written = 0;
    if (!decryptBlocks(input.getData(), int64_t(out->getSize()) * 8, out->getData(), written, log)) {
        log.logError("AES decryption failed");
        delete out;
        return nullptr;
    }
    // The whole result is the last piece, so it is unpadded here.
    if (!finishDecryption(*out, byteSwap, paddingScheme, log)) {
        delete out;
        return nullptr;
    }
    return out;
}

// ---------------------------------------------------------------- chunks

DataBuffer* Rijndael2::encryptFirstChunk(const DataBuffer& input, LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    // The first chunk builds the schedule and starts from the engine's IV, and later chunks rely
    // on both.
    if (!makeKey(mode, true, log)) return nullptr;
    return encryptChunk(input, m_iv, false, 1000, log);
}

DataBuffer* Rijndael2::encryptMiddleChunk(const DataBuffer& input, DataBuffer& state, LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    // A short state is zero-extended to a full block in the caller's buffer: a 10-byte state gains
    // 6 zero bytes.
    if (state.getSize() < kBlock && !state.appendCharN(0, kBlock - state.getSize())) return nullptr;
    // setIV overwrites m_iv with the state, so the engine's IV afterwards holds the caller's
    // chaining value.
    setIV(state);
    // state is read but not updated, so the caller keeps the last 16 ciphertext bytes of each
    // result for the next chunk.
    return encryptChunk(input, m_iv, false, 1001, log);
}

DataBuffer* Rijndael2::encryptLastChunk(const DataBuffer& input, DataBuffer& state, LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    if (state.getSize() < kBlock && !state.appendCharN(0, kBlock - state.getSize())) return nullptr;
    setIV(state);
    // Only the last chunk is padded.
    return encryptChunk(input, m_iv, true, 1002, log);
}

DataBuffer* Rijndael2::encryptChunk(const DataBuffer& input, const uint8_t start[16], bool last, int32_t failurePoint,
                                    LogBase& log) {
    // These checks run up front because run ignores the return value of encryptBlocksChained; only
    // CBC and ECB chunks are served.
    const int64_t refusal = !m_initialised ? -5 : !m_encrypting ? -6 : (mode != kCbc && mode != kEcb) ? -1 : 0;
    if (refusal < 0) return log.logError(encryptionRefusal(refusal)), nullptr;
    uint8_t chain[16];
    // A local copy is used so that start, often m_iv itself, is not advanced.
    std::memcpy(chain, start, kBlock);
    auto run = [&](const uint8_t* in, uint8_t* out, uint32_t n) {
        encryptBlocksChained(in, int64_t(n) * 8, out, chain);
        // Each run call chains from the previous call's last block, so the head and the padded
        // tail form one CBC stream.
        if (mode == kCbc) std::memcpy(chain, out + n - kBlock, kBlock);
    };
    if (last)
        return encryptPadded(input, paddingScheme, kBlock, kBlock, failurePoint, "AES padding must be a multiple of 16.",
                             log, run);
    // Non-last chunks are not padded, so they must already be whole blocks: a 40-byte chunk is
    // refused.
    if (!wholeBlocks(input.getSize(), kBlock, "AES chunk should be a multiple of 16 bytes.", log)) return nullptr;
    DataBuffer* out = newCipherResult(input.getSize(), failurePoint, log);
    if (out) run(input.getData(), out->getData(), input.getSize());
    return out;
}

DataBuffer* Rijndael2::decryptFirstChunk(const DataBuffer& input, uint8_t chain[16], LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    // This builds the inverse schedule; CFB-1 is refused later, in decryptBlocksChained.
    if (!makeKey(mode, false, log)) return nullptr;
    uint8_t start[16];
    // The IV goes into a local start, which the CBC path advances and which is handed back through
    // chain below.
    std::memcpy(start, m_iv, kBlock);
    DataBuffer* out = decryptChunk(input, start, false, 1007, log);
    // The record is written only for CBC with a record and a non-empty result, so a first chunk
    // under 16 bytes leaves chain untouched.
    if (out && mode == kCbc && chain && out->getSize()) std::memcpy(chain, start, kBlock);
    return out;
}

DataBuffer* Rijndael2::decryptMiddleChunk(const DataBuffer& input, uint8_t chain[16], LogBase& log) {
    // Middle and last chunks reuse the schedule from decryptFirstChunk and continue from the
    // record it filled.
    return decryptChunk(input, chain, false, 1004, log);
}

DataBuffer* Rijndael2::decryptLastChunk(const DataBuffer& input, uint8_t chain[16], LogBase& log) {
    return decryptChunk(input, chain, true, 1005, log);
}

DataBuffer* Rijndael2::decryptChunk(const DataBuffer& input, uint8_t chain[16], bool last, int32_t failurePoint,
                                    LogBase& log) {
    const uint32_t whole = wholeBlockBytes(input.getSize());
    // Less than one block yields an empty result without checking the schedule or touching chain;
    // bytes beyond the whole blocks are dropped.
    if (whole == 0) return DataBuffer::createNewObject();
    DataBuffer* out = newCipherResult(whole, failurePoint, log);
    if (!out) return nullptr;
    uint32_t written = 0;
    if (!decryptBlocksChained(input.getData(), int64_t(whole) * 8, out->getData(), written, chain, log)) {
        delete out;
        return nullptr;
    }
    // Only the last chunk is unpadded, after its blocks have been decrypted.
    if (last && !finishDecryption(*out, byteSwap, paddingScheme, log)) {
        delete out;
        return nullptr;
    }
    return out;
}

// ---------------------------------------------------------------- counter mode

void Rijndael2::ctrCrypt(uint8_t* data, uint32_t length, uint8_t counter[16], int32_t blockSize, uint8_t keystream[16],
                         int32_t& position) {
    ctrCryptTo(data, data, length, counter, blockSize, keystream, position);
}

void Rijndael2::ctrCryptTo(const uint8_t* in, uint8_t* out, uint32_t length, uint8_t counter[16], int32_t blockSize,
                           uint8_t keystream[16], int32_t& position) {
    if (!in || !out || !length || !counter || !blockSize || !keystream) return;
    // Only the low 4 bits of position count, so 17 acts as 1.
    int32_t pos = position & 15;
    uint32_t i = 0;
    // This first uses up the keystream block begun in an earlier call, up to the block boundary:
    // position 12 with 20 bytes uses keystream bytes 12 to 15 for the first 4 bytes.
    for (; i < length && pos != 0; ++i, pos = (pos + 1) & 15) out[i] = in[i] ^ keystream[pos];
    // Continuing that example, the 16 bytes that remain form one whole block for ctrBlocks.
    const uint32_t blocks = (length - i) / kBlock;
    if (blocks) {
        aes_blocks::ctrBlocks(m_schedule, counter, in + i, out + i, blocks);
        i += blocks * kBlock;
    }
    // The trailing bytes draw on a keystream block kept in caller memory, with pos marking how
    // much of it is used, so the next call resumes in the middle of the block.
    for (; i < length; ++i, pos = (pos + 1) & 15) {
        // A new keystream block is made only at a block boundary, and the counter is stepped after
        // each one.
        if (pos == 0) {
            aes_blocks::encryptBlock(m_schedule, counter, keystream);
            aes_blocks::incrementCounter(counter);
        }
        out[i] = in[i] ^ keystream[pos];
    }
    // Saved for the next call, where 0 means the next call starts on a fresh block.
    position = pos;
}

// ---------------------------------------------------------------- free routines

namespace {

// The secret-memory routines on a local engine: AES-CBC, scheme 0, zero IV. Length 0
// clears out and succeeds; otherwise `run` makes the result, which replaces out.
template <typename Run>
bool secretBufferRoutine(int32_t keyBits, const char* passPhrase, const DataBuffer* key, const uint8_t* data,
                         uint32_t length, DataBuffer& out, Run&& run) {
    // Length is checked before data, so a null pointer with length 0 still succeeds.
    if (length == 0) {
        out.clear();
        return true;
    }
    if (!data) return false;
    Rijndael2 engine;
    engine.setKeyLength(keyBits);
    // Mode and scheme are fixed here whatever the engine's defaults, while the key length comes
    // from the caller.
    engine.mode = Rijndael2::kCbc;
    engine.paddingScheme = 0;
    const DataBuffer none;
    if (!(passPhrase ? engine.setKeyFromPassPhrase(passPhrase) : engine.setKey(key ? *key : none))) return false;
    DataBuffer* result = run(engine);
    if (!result) return false;
    // The result is marked secure before out takes its bytes, and the result object itself is
    // still deleted here.
    result->setSecure(true);
    out.takeBufferOrClear(result);
    delete result;
    return true;
}

}  // namespace

bool aesEncryptBuffer(int32_t keyBits, const char* passPhrase, const DataBuffer* key, const uint8_t* data,
                      uint32_t length, DataBuffer& out, LogBase& /*log*/) {
    return secretBufferRoutine(keyBits, passPhrase, key, data, length, out, [&](Rijndael2& engine) -> DataBuffer* {
        // Scheme-0 padding is added here and encryptAll adds its own layer, which gives the two
        // layers the decryption routine removes.
        DataBuffer padded;
        padded.setSecure(true);
        if (!padded.ensureBuffer(length + 2 * kBlock) || !padded.append(data, length) ||
            !padded.appendPadding(0, kBlock))
            return nullptr;
        // Failures inside encryptAll go to LogNull and so are not logged.
        LogNull quiet;
        return engine.encryptAll(padded, quiet);
    });
}

bool aesDecryptBuffer(int32_t keyBits, const char* passPhrase, const DataBuffer* key, const uint8_t* data,
                      uint32_t length, DataBuffer& out, LogBase& log) {
    return secretBufferRoutine(keyBits, passPhrase, key, data, length, out, [&](Rijndael2& engine) {
        DataBuffer input;
        input.borrowData(data, length);
        DataBuffer* result = engine.decryptAll(input, log);
        // decryptAll removes the first layer of padding and this removes the second; on failure
        // the plaintext is wiped before the buffer is deleted.
        if (result && !result->removePadding(0, kBlock, log)) {
            result->secureClear();
            delete result;
            return static_cast<DataBuffer*>(nullptr);
        }
        return result;
    });
}
// The digest and the Base64 text are wiped after use because both are derived from the pass
// phrase.
void keyFromPassPhraseData(const DataBuffer& bytes, DataBuffer& out) {
    out.clear();
    out.ensureBuffer(32);
    uint8_t digest[16];
    Md5 md5;
    md5.digestData(bytes, digest);
    out.append(digest, 16);
    StringBuffer base64;
    ContentCoding::encodeBase64NoCrLf(bytes.getData(), bytes.getSize(), base64);
    Md5 second;
    second.digestString(base64, digest);
    out.append(digest, 16);
    explicit_bzero(digest, sizeof digest);
    base64.secureClear();
}

void keyFromPassPhrase(const char* text, DataBuffer& out) {
    DataBuffer bytes;
    // A null text is hashed as empty bytes, so it still yields a 32-byte key.
    if (text) bytes.borrowData(text, uint32_t(std::strlen(text)));
    keyFromPassPhraseData(bytes, out);
}
