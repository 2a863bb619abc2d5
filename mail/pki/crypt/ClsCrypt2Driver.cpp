// The engine room of the crypt object: the settings become a configured engine, run on
// a whole buffer, on chunks whose cipher state survives between calls, in counter mode,
// or over a data source.
#include <cstring>

#include "crypto/cipher/BlowFish.h"
#include "crypto/cipher/BlowFish2.h"
#include "crypto/cipher/Rijndael2.h"
#include "crypto/cipher/TarnvikArc4.h"
#include "crypto/cipher/TarnvikDes.h"
#include "crypto/cipher/TarnvikRc2.h"
#include "crypto/cipher/TwoFish.h"
#include "foundation/DataSource.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/Output.h"
#include "pki/crypt/ClsCrypt2.h"
#include "pki/crypt/CryptoAlgNames.h"
#include "pki/crypt/PasswordEncryption.h"
#include "pki/pkcs7/CryptPkiMode.h"

namespace {

// Turns the object's settings (algorithm, key, IV, mode, padding) into a configured cipher engine
// and runs it over a whole buffer, a series of chunks, counter-mode records or a data source. Byte
// calls enter through encryptBytes and decryptBytes and reach runChunkProtocol. That method reads
// the m_firstChunk and m_lastChunk flags and keeps bytes below a block boundary in m_heldBack. It
// then sends whole messages to encryptData2 or decryptData2, and pieces to startChunks and
// continueChunks. Both chunk paths meet in runEngine, which configures an engine only on a whole
// or first pass and otherwise reuses the one held in m_engines. Counter mode keeps its counter,
// keystream and position in members so that records continue one another, while
// encryptSourceToOutput uses its own engine set and chain buffer.
constexpr uint32_t kSourceRead = 64000;

// Returns a new caller-owned copy of input, or nullptr when allocation or the append fails; the
// "none" algorithm uses it because its output is its input.
DataBuffer* copyOf(const DataBuffer& input) {
    DataBuffer* out = DataBuffer::createNewObject();
    if (out && !out->append(input.getData(), input.getSize())) {
        delete out;
        return nullptr;
    }
    return out;
}

// A view of the first n bytes of a buffer, without copying.
void borrowHead(const DataBuffer& from, uint32_t n, DataBuffer& view) { view.borrowData(from.getData(), n); }

// Dumps at most the first 256 bytes, and only under verbose logging; a null result logs nothing.
void logEncrypted(const DataBuffer* result, LogBase& log) {
    if (result && log.verboseLogging) {
        log.logDataHexDump("encryptedData", result->getData(), result->getSize() < 256 ? result->getSize() : 256);
    }
}

// AES leaves chaining to its caller: the last ciphertext block starts the next chunk.
void keepLastBlock(const DataBuffer* out, DataBuffer& chain) {
    // A result shorter than one 16-byte AES block leaves the chain as it was, so an empty middle
    // result does not wipe the block the next chunk needs.
    if (!out || out->getSize() < 16) return;
    chain.clear();
    chain.append(out->getData() + out->getSize() - 16, 16);
}

// Picks the error text for an algorithm that cannot run in pieces; kPki gives the public-key
// message when encrypting but "Algorithm ID is unrecognized" when decrypting, since only the
// encrypt branch singles it out.
const char* unsupportedInChunks(int32_t id, bool encrypt) {
    if (id == crypt_alg::kPbes1) return "PBES1 not supported with chunks.";
    if (id == crypt_alg::kPbes2) return "PBES2 not supported with chunks.";
    if (encrypt) return id == crypt_alg::kPki ? "Cannot do public-key encryption in chunks." : "Unrecognized encryption method";
    return "Algorithm ID is unrecognized";
}

// The engines that chain through the caller's state buffer (encrypting) or record
// (decrypting). Steps: 0 whole, 1 first, 2 middle, 3 last.
template <typename Engine>
DataBuffer* runChained(Engine& e, bool encrypt, int step, const DataBuffer& input, DataBuffer& state, uint8_t* chain,
                       LogBase& log) {
    // Encrypting gives the engine the state buffer to update, decrypting gives it the raw chain
    // pointer; any step above 2 is treated as the last.
    switch (step) {
        case 0: return encrypt ? e.encryptAll(input, log) : e.decryptAll(input, log);
        case 1: return encrypt ? e.encryptFirstChunk(input, state, log) : e.decryptFirstChunk(input, chain, log);
        case 2: return encrypt ? e.encryptMiddleChunk(input, state, log) : e.decryptMiddleChunk(input, chain, log);
        default: return encrypt ? e.encryptLastChunk(input, state, log) : e.decryptLastChunk(input, chain, log);
    }
}

// Moves the result's bytes into output and frees the result, so the caller owns nothing
// afterwards; a null result logs the given failure text and leaves output untouched.
bool takeResult(DataBuffer* result, DataBuffer& output, const char* failure, LogBase& log) {
    if (!result) {
        log.logError(failure);
        return false;
    }
    output.takeBuffer(*result);
    delete result;
    return true;
}

}  // namespace

// ARC4 is a stream cipher, yet it too has an engine in runEngine, so it counts here alongside the
// block ciphers; PBES, PKI and none do not.
bool ClsCrypt2::runsEngine() const { return isBlockCipher() || m_algorithmId == crypt_alg::kArc4; }

// Password-based and public-key encryption make one message of one buffer: asked for
// chunks, they refuse rather than pad every piece as a message of its own.
bool ClsCrypt2::refusesChunks() const {
    using namespace crypt_alg;
    // Only a single call with both flags set lets these algorithms proceed; first=true with
    // last=false, for example, gives a refusal.
    const bool oneMessage = m_algorithmId == kPki || m_algorithmId == kPbes1 || m_algorithmId == kPbes2;
    return oneMessage && !(m_firstChunk && m_lastChunk);
}

// DES is named by key length: 56 or 64 bits give "des", 128 or 192 give "3des".
const char* ClsCrypt2::engineLogName() const {
    using namespace crypt_alg;
    switch (m_algorithmId) {
        case kAes: return "aes";
        case kBlowfishOld: return "blowfishOld";
        case kTwofish: return "twofish";
        case kBlowfish2: return "blowfish";
        case kDes: return m_keyLength <= 64 ? "des" : "3des";
        case kRc2: return "rc2";
        case kArc4: return "arc4";
        default: return "none";
    }
}

void ClsCrypt2::warnAboutKeyAndIv(LogBase& log) const {
    const int32_t block = getBlockSize();
    // The IV warning applies only in cipher mode 0 and only to block ciphers; a 16-byte AES block
    // with an 8-byte IV logs blockSize 16 and IV_len 8. Neither warning fails the call.
    if (block > 0 && m_cipherMode == 0 && isBlockCipher() && int32_t(m_iv.getSize()) < block) {
        log.logInfo("Warning: IV length is less than the algorithm's block size");
        log.logDataLong("blockSize", block);
        log.logDataLong("IV_len", int32_t(m_iv.getSize()));
    }
    // Compares key bits with the configured length: a 16-byte key against a keyLength of 256 gives
    // 128 < 256 and a warning, while a longer key passes silently.
    if ((isBlockCipher() || m_algorithmId == crypt_alg::kArc4) && int64_t(m_secretKey.getSize()) * 8 < m_keyLength) {
        log.logInfo("Warning: Secret key size not equal to specified key length");
        log.logDataLong("keyLengthInBits", m_keyLength);
        log.logDataLong("secretKeyLengthInBytes", int32_t(m_secretKey.getSize()));
    }
}

// ---- The chunk protocol -------------------------------------------------------------

bool ClsCrypt2::encryptBytes(const DataBuffer& input, DataBuffer& output, ProgressMonitor* monitor, LogBase& log) {
    const char* failure = "Failed to encrypt data";
    // Counter mode writes straight into output only when the two are different objects, because
    // cryptCounterModeInto clears its output before reading the input; an aliased call takes the
    // new-buffer path instead.
    if (m_cipherMode == 3 && &input != &output) return counterModeBytes(input, output, log.verboseLogging, failure, log);
    return takeResult(encryptToNewBuffer(input, monitor, log), output, failure, log);
}

bool ClsCrypt2::decryptBytes(const DataBuffer& input, DataBuffer& output, LogBase& log) {
    const char* failure = "Failed to decrypt data";
    // Same split as encryptBytes, but the choice to log parameters reads the object's own m_log
    // verbosity rather than the passed log's.
    if (m_cipherMode == 3 && &input != &output) return counterModeBytes(input, output, m_log.verboseLogging, failure, log);
    return takeResult(decryptToNewBuffer(input, log), output, failure, log);
}

// Counter mode writes each record straight into the caller's buffer, whose memory then
// serves record after record.
bool ClsCrypt2::counterModeBytes(const DataBuffer& input, DataBuffer& output, bool logParameters, const char* failure,
                                 LogBase& log) {
    // The comma runs the key and IV warnings and then the counter-mode pass; a failed parameter
    // log stops before either. Counter mode serves both directions through this one path.
    const bool ok = (!logParameters || logEncryptionParams(input, log)) &&
                    (warnAboutKeyAndIv(log), cryptCounterModeInto(input, output, log));
    if (!ok) log.logError(failure);
    return ok;
}

DataBuffer* ClsCrypt2::encryptWholeLogged(const DataBuffer& input, ProgressMonitor* monitor, const char* context,
                                          LogBase& log) {
    // A log context is opened only when a name is given; encryptData2 may then open its own inside
    // it.
    LogContextExitor ctx(log, context, context != nullptr);
    DataBuffer* result = encryptData2(input, monitor, log);
    logEncrypted(result, log);
    return result;
}

DataBuffer* ClsCrypt2::encryptToNewBuffer(const DataBuffer& input, ProgressMonitor* monitor, LogBase& log) {
    // Under verbose logging the parameters are logged first, and a failure there (getIV failing)
    // ends the call with nullptr before any cipher runs.
    if (log.verboseLogging && !logEncryptionParams(input, log)) return nullptr;
    return runChunkProtocol(true, input, monitor, log);
}

DataBuffer* ClsCrypt2::decryptToNewBuffer(const DataBuffer& input, LogBase& log) {
    // Decryption takes no progress monitor, and its verbosity check reads m_log, as in
    // decryptBytes.
    if (m_log.verboseLogging && !logEncryptionParams(input, log)) return nullptr;
    return runChunkProtocol(false, input, nullptr, log);
}

DataBuffer* ClsCrypt2::runChunkProtocol(bool encrypt, const DataBuffer& input, ProgressMonitor* monitor, LogBase& log) {
    // The warnings come first so they are logged on every path, counter mode included.
    warnAboutKeyAndIv(log);
    // Counter mode ignores blocks and held-back bytes; cryptCounterModeInto keeps its own position
    // across calls.
    if (m_cipherMode == 3) return cryptCounterMode(input, log);
    const uint32_t block = uint32_t(getBlockSize());
    auto progress = [&](const char* line) {
        if (encrypt) log.logInfo(line);
    };

    // Reached when earlier chunks never started an engine. With a 16-byte block, a first chunk of
    // 10 bytes holds all 10 back and starts nothing, so a last chunk of 20 bytes is handled here
    // as one 30-byte message.
    if (!m_chunkStarted && !m_firstChunk && m_lastChunk) {
        // A last chunk with no engine running: what was held back and the input, whole.
        if (m_heldBack.getSize() == 0)
            return encrypt ? encryptWholeLogged(input, monitor, "encryptData2a", log) : decryptData2(input, log);
        DataBuffer joined;
        joined.setSecure(true);
        // The held-back bytes are cleared only after both appends succeed, so a failed append
        // returns nullptr with them still kept.
        if (!joined.appendBuffer(m_heldBack) || !joined.appendBuffer(input)) return nullptr;
        m_heldBack.secureClear();
        return encrypt ? encryptWholeLogged(joined, monitor, "encryptData2b", log) : decryptData2(joined, log);
    }
    if (refusesChunks()) {
        log.logError(unsupportedInChunks(m_algorithmId, encrypt));
        return nullptr;
    }
    // A zero block size, or a call that is both first and last, is one whole message. When
    // decrypting, the output size or a failure is logged here; encryptData2 does its own logging.
    if (block == 0 || (m_firstChunk && m_lastChunk)) {
        if (encrypt) return encryptWholeLogged(input, monitor, nullptr, log);
        DataBuffer* result = decryptData2(input, log);
        if (result) log.logDataLong("outputSize", int32_t(result->getSize()));
        else log.logError("Failed to decrypt.");
        return result;
    }

    if (m_firstChunk) {
        progress("Encrypting 1st chunk...");
        // A first chunk resets the engines, the held-back bytes and the started flag, dropping
        // anything left from an earlier unfinished run.
        m_engines.clear();
        m_heldBack.secureClear();
        m_chunkStarted = false;
        // keep rounds the size down to a block multiple: 100 bytes with a 16-byte block give keep
        // 96, and 4 bytes are held back for the next call.
        const uint32_t keep = input.getSize() - input.getSize() % block;
        if (!m_heldBack.append(input.getData() + keep, input.getSize() - keep)) return nullptr;
        DataBuffer head;
        // head only borrows input's memory, so input must outlive the startChunks call.
        borrowHead(input, keep, head);
        // m_encryptChain is passed in both directions; when decrypting, runEngine reads
        // m_decryptChain instead.
        return startChunks(encrypt, m_engines, head, m_encryptChain, log);
    }

    // A middle or last chunk: held-back bytes go first.
    DataBuffer work;
    work.setSecure(true);
    // Held-back bytes are copied ahead of the new input; with none held back, work just borrows
    // input and nothing is copied.
    if (m_heldBack.getSize() != 0) {
        if (!work.appendBuffer(m_heldBack) || !work.appendBuffer(input)) return nullptr;
        m_heldBack.secureClear();
    } else {
        borrowHead(input, input.getSize(), work);
    }
    // The last chunk goes through whole, remainder included, because no later call would receive
    // held-back bytes.
    if (m_lastChunk) {
        progress("Encrypting last chunk...");
        return continueChunks(encrypt, Pass::kLast, m_engines, work, m_encryptChain, log);
    }
    // Middle chunks split again: with 4 bytes held back and 30 new ones, work is 34, keep is 32
    // and 2 bytes are held back.
    const uint32_t keep = work.getSize() - work.getSize() % block;
    if (!m_heldBack.append(work.getData() + keep, work.getSize() - keep)) return nullptr;
    DataBuffer head;
    borrowHead(work, keep, head);
    // If every earlier chunk was shorter than a block, no engine runs yet and this middle chunk
    // starts one; an empty head leaves m_chunkStarted false, so the next call tries again.
    if (!m_chunkStarted) {
        progress("Encrypting middle chunk (A)...");
        m_engines.clear();
        return startChunks(encrypt, m_engines, head, m_encryptChain, log);
    }
    progress("Encrypting middle chunk...");
    return continueChunks(encrypt, Pass::kMiddle, m_engines, head, m_encryptChain, log);
}

// ---- Chunks ---------------------------------------------------------------------------

DataBuffer* ClsCrypt2::startChunks(bool encrypt, CryptoPtr& engines, const DataBuffer& chunk, DataBuffer& chain,
                                   LogBase& log) {
    LogContextExitor ctx(log, "encryptFirstChunk", encrypt && log.verboseLogging);
    // Encryption starts a fresh chain, so no block from an earlier run feeds this one.
    if (encrypt) chain.clear();
    if (m_algorithmId == crypt_alg::kNone) {
        if (encrypt) log.logData("algorithm", "none");
        return copyOf(chunk);
    }
    // An empty first chunk starts no engine and leaves m_chunkStarted false, so the protocol
    // treats a later chunk as the start.
    if (chunk.getSize() == 0) {
        m_chunkStarted = false;
        return DataBuffer::createNewObject();
    }
    // The flag is set before the algorithm check below, so it stays set even when that check
    // fails.
    m_chunkStarted = true;
    if (encrypt && log.verboseLogging) log.logDataLong("keyLength", m_keyLength);
    if (!runsEngine()) {
        log.logError(unsupportedInChunks(m_algorithmId, encrypt));
        return nullptr;
    }
    bool engineMissing = false;
    DataBuffer* out = runEngine(engines, Pass::kFirst, encrypt, chunk, &chain, m_decryptChain, engineMissing, log);
    // When runEngine finds no engine, a first chunk yields an empty buffer rather than nullptr.
    return engineMissing ? DataBuffer::createNewObject() : out;
}

DataBuffer* ClsCrypt2::continueChunks(bool encrypt, Pass pass, CryptoPtr& engines, const DataBuffer& chunk,
                                      DataBuffer& chain, LogBase& log) {
    // Unlike startChunks, this clears no chain and leaves m_chunkStarted alone; an empty chunk
    // returns an empty buffer without consulting the engine.
    if (m_algorithmId == crypt_alg::kNone) return copyOf(chunk);
    if (chunk.getSize() == 0) return DataBuffer::createNewObject();
    if (!runsEngine()) {
        log.logError(unsupportedInChunks(m_algorithmId, encrypt));
        return nullptr;
    }
    bool engineMissing = false;
    DataBuffer* out = runEngine(engines, pass, encrypt, chunk, &chain, m_decryptChain, engineMissing, log);
    // engineMissing means the held engine is for another algorithm or was never configured, so a
    // middle or last call without its first chunk fails with nullptr.
    if (engineMissing) log.logError(encrypt ? "Did not yet encrypt FirstChunk." : "Did not yet decrypt FirstChunk.");
    return out;
}

// ---- Engines --------------------------------------------------------------------------

DataBuffer* ClsCrypt2::runEngine(CryptoPtr& engines, Pass pass, bool encrypt, const DataBuffer& input,
                                 DataBuffer* state, uint8_t* chain, bool& engineMissing, LogBase& log) {
    using namespace crypt_alg;
    // Only whole and first passes configure the engine; middle and last passes reuse the key,
    // mode, IV and cipher state already in engines.
    const bool configure = pass == Pass::kWhole || pass == Pass::kFirst;
    // Here DES is logged as "des" at every key length, unlike in engineLogName.
    if (configure) log.logData("algorithm", m_algorithmId == kDes ? "des" : engineLogName());
    // Later chunks must find the engine the first chunk configured; a fresh one would
    // run without a key.
    if (!configure && engines.algorithmHeld() != m_algorithmId) {
        engineMissing = true;
        return nullptr;
    }
    const bool haveIv = m_ivSet;
    DataBuffer scratch;
    // Whole-buffer calls pass no state buffer, so chaining writes go to a local buffer that is
    // dropped on return.
    DataBuffer& chainState = state ? *state : scratch;
    switch (m_algorithmId) {
        case kAes: {
            Rijndael2* e = engines.getRijndael();
            if (!e) break;
            if (configure) {
                m_lastEngineName = "rijndael";
                e->setKeyLength(m_keyLength);
                e->mode = m_cipherMode;
                e->setKey(m_secretKey);
                // Without m_ivSet no IV is handed to the engine.
                if (haveIv) e->setIV(m_iv);
                e->paddingScheme = m_paddingScheme;
                e->byteSwap = m_byteSwap;
            }
            DataBuffer* out = nullptr;
            switch (pass) {
                case Pass::kWhole: return encrypt ? e->encryptAll(input, log) : e->decryptAll(input, log);
                case Pass::kFirst:
                    // AES's first encrypt call takes no state, and its chain comes from
                    // keepLastBlock below; decryption chains through the raw chain pointer.
                    out = encrypt ? e->encryptFirstChunk(input, log) : e->decryptFirstChunk(input, chain, log);
                    break;
                case Pass::kMiddle:
                    out = encrypt ? e->encryptMiddleChunk(input, chainState, log) : e->decryptMiddleChunk(input, chain, log);
                    break;
                case Pass::kLast:
                    out = encrypt ? e->encryptLastChunk(input, chainState, log) : e->decryptLastChunk(input, chain, log);
                    break;
            }
            // After each chunked encrypt pass the last 16 ciphertext bytes become the chain for
            // the next middle or last call; a whole pass has already returned and skips this.
            if (encrypt) keepLastBlock(out, chainState);
            return out;
        }
        case kBlowfishOld: {
            BlowFish* e = engines.getBlowFish();
            if (!e) break;
            if (configure) {
                m_lastEngineName = "blowfish";
                e->setKeyLength(m_keyLength);
                e->setKey(m_secretKey);
                e->setPaddingScheme(m_paddingScheme);
                e->setByteSwap(m_byteSwap);
            }
            // The old Blowfish engine receives no chain from the caller, so between chunks it
            // relies on state it keeps itself.
            switch (pass) {
                case Pass::kWhole: return encrypt ? e->encryptAll(input, log) : e->decryptAll(input, log);
                case Pass::kFirst: return encrypt ? e->encryptFirstChunk(input, log) : e->decryptFirstChunk(input, log);
                case Pass::kMiddle:
                    return encrypt ? e->encryptMiddleChunk(input, log) : e->decryptMiddleChunk(input, log);
                case Pass::kLast: return encrypt ? e->encryptLastChunk(input, log) : e->decryptLastChunk(input, log);
            }
            break;
        }
        case kArc4: {
            TarnvikArc4* e = engines.getArc4();
            if (!e) break;
            if (configure) {
                m_lastEngineName = "arc4";
                // ARC4 takes its key length in bytes, so a keyLength of 128 gives 16. With
                // m_arc4Discard, the start of the keystream is dropped right after keying.
                e->setKey(m_secretKey, m_keyLength / 8);
                if (m_arc4Discard) e->discardInitialKeystream();
            }
            // One call serves every pass and both directions, because the engine's keystream
            // simply continues from chunk to chunk.
            return e->cryptBuffer(input);
        }
        default: break;
    }
    // The Pass value is cast to runChained's step numbers.
    const int step = int(pass);
    switch (m_algorithmId) {
        case kTwofish: {
            TwoFish* e = engines.getTwoFish();
            if (!e) break;
            if (configure) {
                m_lastEngineName = "twofish";
                e->setKeyLength(m_keyLength);
                e->setKey(m_secretKey);
                e->setSwapDecrypted(m_byteSwap);
                // Twofish has only ECB (mode 1) and CBC, so every other mode value becomes CBC.
                if (m_cipherMode == 1) e->setEcbMode();
                else e->setCbcMode();
                if (haveIv) e->setIV(m_iv);
                e->setPaddingScheme(m_paddingScheme);
            }
            return runChained(*e, encrypt, step, input, chainState, chain, log);
        }
        case kBlowfish2: {
            BlowFish2* e = engines.getBlowFish2();
            if (!e) break;
            if (configure) {
                m_lastEngineName = "blowfish2";
                e->setKeyLength(m_keyLength);
                e->setKey(m_secretKey);
                e->setPaddingScheme(m_paddingScheme);
                // Mode 1 is ECB, mode 2 is CFB, and any other value falls back to CBC.
                if (m_cipherMode == 1) e->setModeEcb();
                else if (m_cipherMode == 2) e->setModeCfb();
                else e->setModeCbc();
                if (haveIv) e->setIV(m_iv);
            }
            return runChained(*e, encrypt, step, input, chainState, chain, log);
        }
        case kDes: {
            TarnvikDes* e = engines.getDes();
            if (!e) break;
            if (configure) {
                m_lastEngineName = "des";
                e->setKey(m_secretKey, m_keyLength, log);
                e->setPaddingScheme(m_paddingScheme);
                // Modes 1 and 2 pass through, and every other value becomes 0.
                e->setCipherMode(m_cipherMode == 1 || m_cipherMode == 2 ? m_cipherMode : 0);
                // Without an IV the engine's IV is cleared, so an IV from an earlier configuration
                // is not reused.
                if (haveIv) e->setIV(m_iv);
                else e->clearIV();
            }
            return runChained(*e, encrypt, step, input, chainState, chain, log);
        }
        case kRc2: {
            TarnvikRc2* e = engines.getRc2();
            if (!e) break;
            if (configure) {
                m_lastEngineName = "rc2";
                // RC2 gets its key length in bytes, plus the separate effective key length.
                e->setKey(m_secretKey, m_keyLength / 8, m_rc2EffectiveKeyLength);
                e->setPaddingScheme(m_paddingScheme);
                // Only mode 1 is kept; every other mode is passed as 0.
                e->setCipherMode(m_cipherMode == 1 ? 1 : 0);
                if (haveIv) e->setIV(m_iv);
            }
            return runChained(*e, encrypt, step, input, chainState, chain, log);
        }
        default: break;
    }
    // Reached when a getter returned no engine or the algorithm has none here; each caller decides
    // what engineMissing means.
    engineMissing = true;
    return nullptr;
}

// ---- Whole buffers ----------------------------------------------------------------------

DataBuffer* ClsCrypt2::encryptData2(const DataBuffer& input, ProgressMonitor*, LogBase& log) {
    using namespace crypt_alg;
    LogContextExitor ctx(log, "encryptData2", log.verboseLogging);
    if (m_algorithmId == kNone) {
        log.logData("algorithm", "none");
        return copyOf(input);
    }
    // Every symmetric algorithm needs a key; PKI works from certificates and PBES from the
    // password, so those skip this check.
    if (m_algorithmId != kPki && m_algorithmId != kPbes1 && m_algorithmId != kPbes2 && m_secretKey.getSize() == 0) {
        log.logError("No secret key has been set.  Need a secret key for symmetric encryption algorithms");
        return nullptr;
    }
    // Empty input gives an empty result before any engine runs, so no padding block is produced.
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    if (log.verboseLogging) log.logDataLong("keyLength", m_keyLength);
    if (runsEngine()) {
        // A fresh engine set per call keeps whole-buffer work from disturbing m_engines and any
        // chunked run in progress.
        CryptoPtr fresh;
        bool engineMissing = false;
        return runEngine(fresh, Pass::kWhole, true, input, nullptr, nullptr, engineMissing, log);
    }
    if (m_algorithmId == kPbes1 || m_algorithmId == kPbes2) return runPasswordScheme(true, input, log);
    if (m_algorithmId == kPki) {
        DataBuffer* out = encryptPki(*this, input, getSystemCerts(), log);
        if (out) m_lastEngineName = "pki";
        return out;
    }
    log.logError("Unrecognized encryption method");
    return nullptr;
}

DataBuffer* ClsCrypt2::decryptData2(const DataBuffer& input, LogBase& log) {
    using namespace crypt_alg;
    LogContextExitor ctx(log, "decryptData2");
    // Unlike encryption, decryption checks neither for an empty key nor for empty input before the
    // engine runs.
    if (m_algorithmId == kNone) return copyOf(input);
    if (runsEngine()) {
        log.logDataLong("keyLength", m_keyLength);
        CryptoPtr fresh;
        bool engineMissing = false;
        return runEngine(fresh, Pass::kWhole, false, input, nullptr, nullptr, engineMissing, log);
    }
    if (m_algorithmId == kPbes1 || m_algorithmId == kPbes2) return runPasswordScheme(false, input, log);
    if (m_algorithmId == kPki) {
        // The key chosen with the decrypt certificate, if any; else the certificate's own.
        DataBuffer key;
        key.setSecure(true);
        // If getSecData fails, nullptr is passed silently instead of failing the call.
        const bool chosenKey = !m_privateKey.isEmpty() && m_privateKey.getSecData(m_privateKeyProtection, key, log);
        DataBuffer* out = decryptPkcs7(*this, input, getSystemCerts(), chosenKey ? &key : nullptr, log);
        if (out) m_lastEngineName = "pki";
        return out;
    }
    log.logError("Algorithm ID is unrecognized");
    return nullptr;
}

DataBuffer* ClsCrypt2::runPasswordScheme(bool encrypt, const DataBuffer& input, LogBase& log) {
    const bool pbes1 = m_algorithmId == crypt_alg::kPbes1;
    m_lastEngineName = pbes1 ? "pbes1" : "pbes2";
    log.logData("algorithm", m_lastEngineName);
    log.logData("pbesAlgorithm", m_pbeCipher.getUtf8());
    DataBuffer password;
    password.setSecure(true);
    // The password is converted to the object's charset and a NUL is appended, so passwordText is
    // a C string for the PBES routines.
    m_pbePassword.getConverted(m_charset, password);
    password.appendChar(0);
    const char* passwordText = reinterpret_cast<const char*>(password.getData());
    StringBuffer hashName;
    hashAlgIdToName(m_hashAlgorithmId, hashName);
    const char* cipher = m_pbeCipher.getUtf8();
    DataBuffer* out = DataBuffer::createNewObject();
    if (!out) return nullptr;
    bool ok;
    // PBES1 encryption takes no key length but its decryption does; PBES2 also takes the RC2
    // effective length and the IV in both directions.
    if (pbes1 && encrypt) {
        ok = encryptPbes1(passwordText, hashName.getString(), cipher, m_salt, m_iterationCount, input, *out, log);
    } else if (pbes1) {
        ok = decryptPbes1(passwordText, hashName.getString(), cipher, m_keyLength, m_salt, m_iterationCount, input,
                          *out, log);
    } else if (encrypt) {
        ok = encryptPbes2(passwordText, hashName.getString(), cipher, m_keyLength, m_rc2EffectiveKeyLength, m_salt,
                          m_iterationCount, m_iv, input, *out, log);
    } else {
        ok = decryptPbes2(passwordText, hashName.getString(), cipher, m_keyLength, m_rc2EffectiveKeyLength, m_salt,
                          m_iterationCount, m_iv, input, *out, log);
    }
    // A failed scheme frees out, so callers see only nullptr.
    if (ok) return out;
    delete out;
    return nullptr;
}

// ---- Counter mode -----------------------------------------------------------------------

DataBuffer* ClsCrypt2::cryptCounterMode(const DataBuffer& input, LogBase& log) {
    DataBuffer* out = DataBuffer::createNewObject();
    if (out && cryptCounterModeInto(input, *out, log)) return out;
    delete out;
    return nullptr;
}

bool ClsCrypt2::cryptCounterModeInto(const DataBuffer& input, DataBuffer& out, LogBase& log) {
    const bool aes = m_algorithmId == crypt_alg::kAes;
    // A first chunk rebuilds the counter from the IV (at most 32 bytes copied over zeros), wipes
    // the keystream, resets the position and rekeys, so every run starts again from the IV.
    if (m_firstChunk) {
        std::memset(m_ctrCounter, 0, sizeof m_ctrCounter);
        if (m_iv.getSize()) std::memcpy(m_ctrCounter, m_iv.getData(), m_iv.getSize() < 32 ? m_iv.getSize() : 32);
        explicit_bzero(m_ctrKeystream, sizeof m_ctrKeystream);
        m_ctrPosition = 0;
        m_engines.clear();
        if (aes) {
            Rijndael2* e = m_engines.getRijndael();
            if (!e) return false;
            m_lastEngineName = "rijndael";
            e->setKeyLength(m_keyLength);
            e->setKey(m_secretKey);
            if (m_ivSet) e->setIV(m_iv);
            // The engine is keyed only for encryption in counter mode, whichever direction the
            // caller wants.
            if (!e->makeEncryptKey(Rijndael2::kCounter, log)) return false;
        }
    }
    // Only AES and none run in counter mode; any other algorithm fails here, after the first-chunk
    // reset has already run.
    if (m_algorithmId != crypt_alg::kNone && !aes) {
        log.logError("Invalid algorithm for CTR mode.");
        return false;
    }
    // A continuation needs the engine a first call keyed; a new one has no key.
    if (aes && m_engines.algorithmHeld() != crypt_alg::kAes) {
        log.logError("Did not yet encrypt FirstChunk.");
        return false;
    }
    out.clear();
    // Reserves 32 bytes beyond the input size; for none the input is copied unchanged.
    if (!out.ensureBuffer(input.getSize() + 32)) return false;
    if (!aes) return out.append(input.getData(), input.getSize());
    out.setSize(input.getSize());
    // The counter is 16 bytes, and the keystream and position persist in members between calls, so
    // a chunk need not be a multiple of 16 bytes.
    m_engines.getRijndael()->ctrCryptTo(input.getData(), out.getData(), input.getSize(), m_ctrCounter, 16,
                                        m_ctrKeystream, m_ctrPosition);
    return true;
}

// ---- Data sources -----------------------------------------------------------------------

// Reads one piece ahead, so the piece that turns out to be the last is the one that
// gets the padding even when the source reports its end only on an empty read.
bool ClsCrypt2::encryptSourceToOutput(DataSource& source, Output& output, ProgressMonitor* monitor, LogBase& log) {
    LogContextExitor ctx(log, "encryptSourceToOutput");
    // A local engine set and chain keep this run apart from m_engines and m_encryptChain.
    CryptoPtr engines(m_algorithmId);
    DataBuffer chain, pending, next;
    pending.setSecure(true);
    next.setSecure(true);
    // Each buffer gets room for a full 64000-byte read plus slack, because read writes straight
    // into its memory.
    if (!pending.ensureBuffer(kSourceRead + 64) || !next.ensureBuffer(kSourceRead + 64)) return false;
    bool first = true, havePending = false;
    auto read = [&](DataBuffer& into, bool& atEnd) {
        uint32_t got = 0;
        atEnd = false;
        into.clear();
        if (!source.readSourcePM(into.getData(), kSourceRead, got, atEnd, monitor, log)) {
            log.logError("Failed to read next chunk from data source");
            return false;
        }
        into.setSize(got);
        // The end is taken either from the read itself or from the source's endOfStream.
        atEnd = atEnd || source.endOfStream();
        return true;
    };
    auto write = [&](DataBuffer* result) {
        if (!result) {
            log.logError("Failed to encrypt data source to output...");
            return false;
        }
        // An empty result writes nothing but still counts as success; the result is freed either
        // way.
        const bool written = result->getSize() == 0 || output.writeDb(*result, monitor, log);
        delete result;
        return written;
    };
    // A source already at its end writes nothing and returns true.
    bool atEnd = source.endOfStream();
    while (!atEnd) {
        if (!read(next, atEnd)) return false;
        // pending is encrypted only once a non-empty next proves it is not the last piece. A
        // 150000-byte source read as 64000, 64000 and 22000 sends the first piece as a first chunk
        // and the second as middle, then holds 22000 for the last call.
        if (havePending && next.getSize() != 0) {
            DataBuffer* result = first ? startChunks(true, engines, pending, chain, log)
                                       : continueChunks(true, Pass::kMiddle, engines, pending, chain, log);
            if (!write(result)) return false;
            first = false;
            havePending = false;
        }
        if (next.getSize() != 0) {
            pending.clear();
            pending.appendBuffer(next);
            havePending = true;
        }
    }
    // An empty source leaves nothing to encrypt or pad.
    if (!havePending) return true;
    // A source that fit in one piece never started chunks, so it goes through encryptToNewBuffer
    // like a byte call.
    if (first) return write(encryptToNewBuffer(pending, monitor, log));
    return write(continueChunks(true, Pass::kLast, engines, pending, chain, log));
}
