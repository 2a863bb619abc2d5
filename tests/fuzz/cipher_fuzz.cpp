// The block-cipher engines on hostile ciphertext and on arbitrary plaintext. The first
// byte picks the engine, its mode and padding scheme; then come a 32-byte key and a
// 16-byte IV, and the rest is the data. Decrypting it whole and in two chunks may give
// any bytes but must never read or write outside a buffer; encrypting it with scheme 0
// and decrypting the result must give it back exactly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crypto/cipher/BlowFish.h"
#include "crypto/cipher/BlowFish2.h"
#include "crypto/cipher/Rijndael2.h"
#include "crypto/cipher/TarnvikDes.h"
#include "crypto/cipher/TarnvikRc2.h"
#include "crypto/cipher/TwoFish.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"

namespace {

// Copies the returned bytes into a string and deletes the buffer, so it must only be given a
// freshly returned result that nothing else still holds; a null result becomes the text "<null>"
// instead.
std::string bytesOf(DataBuffer* b) {
    if (!b) return "<null>";
    std::string s(reinterpret_cast<const char*>(b->getData()), b->getSize());
    delete b;
    return s;
}

// Runs every decrypt and encrypt path of an engine on the same data, only for memory errors, since
// each result is deleted unread: whole-buffer decryption first, then the data split at cut and
// passed in two chunks.
template <typename Engine>
void exercise(Engine& e, const DataBuffer& data, uint32_t cut, LogNull& log) {
    delete e.decryptAll(data, log);
    DataBuffer first, rest;
    first.append(data.getData(), cut);
    rest.append(data.getData() + cut, data.getSize() - cut);
    // The zeroed chain array is shared by the first and last chunk calls, so the last chunk
    // continues from whatever the first chunk left in it.
    uint8_t chain[16] = {};
    delete e.decryptFirstChunk(first, chain, log);
    delete e.decryptLastChunk(rest, chain, log);
    // state plays the same role for the chunked encryption that chain plays for decryption.
    DataBuffer state;
    delete e.encryptFirstChunk(first, state, log);
    delete e.encryptLastChunk(rest, state, log);
}

// Encrypts the data whole under the engine's current settings, aborting if no ciphertext comes
// back, then requires the whole decryption to reproduce the data byte for byte.
template <typename Engine>
void roundTrip(Engine& e, const DataBuffer& data, LogNull& log) {
    DataBuffer* cipher = e.encryptAll(data, log);
    if (!cipher) std::abort();
    const std::string back = bytesOf(e.decryptAll(*cipher, log));
    delete cipher;
    if (back != std::string(reinterpret_cast<const char*>(data.getData()), data.getSize())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // 49 bytes cover the choice byte, the 32-byte key and the 16-byte IV, so data can be empty;
    // the 4096 cap keeps data at most 4047 bytes.
    if (size < 49 || size > 4096) return 0;
    const uint8_t choice = input[0];
    DataBuffer key, iv, data;
    key.append(input + 1, 32);
    iv.append(input + 33, 16);
    data.append(input + 49, uint32_t(size - 49));
    // The cut falls anywhere inside the data: choice 200 with 30 data bytes gives 200 % 30 = 20, a
    // 20-byte first chunk and a 10-byte rest; empty data gives 0.
    const uint32_t cut = data.getSize() ? choice % data.getSize() : 0;
    // The engine, mode and scheme come from overlapping bits of one byte: choice 169 gives engine
    // 169 % 6 = 1, mode (169 >> 3) % 3 = 0 and scheme (169 >> 5) % 5 = 0.
    const int mode = (choice >> 3) % 3;
    const int scheme = (choice >> 5) % 5;
    LogNull log;
    switch (choice % 6) {
        case 0: {
            Rijndael2 e;
            // choice % 3 selects a key length of 128, 192 or 256.
            e.setKeyLength(128 + 64 * (choice % 3));
            e.setKey(key);
            e.setIV(iv);
            // Mode 2 is replaced by kCbc when the data is longer than 256 bytes; any other mode
            // number is stored as it is.
            e.mode = mode == 2 && data.getSize() > 256 ? Rijndael2::kCbc : mode;
            e.paddingScheme = scheme;
            delete e.decryptAll(data, log);
            uint8_t chain[16] = {};
            delete e.decryptFirstChunk(data, chain, log);
            // Round trips are checked only under scheme 0, because other schemes may legitimately
            // refuse or alter hostile data.
            e.paddingScheme = 0;
            roundTrip(e, data, log);
            break;
        }
        case 1: {
            BlowFish2 e;
            e.setKey(key);
            e.setIV(iv);
            if (mode == 0) e.setModeCbc();
            else if (mode == 1) e.setModeEcb();
            else e.setModeCfb();
            e.setPaddingScheme(scheme);
            exercise(e, data, cut, log);
            e.setPaddingScheme(0);
            roundTrip(e, data, log);
            break;
        }
        case 2: {
            TarnvikDes e;
            // The key length is 56, 112 or 168, from choice % 3.
            e.setKey(key, 56 * (1 + choice % 3), log);
            e.setCipherMode(mode);
            e.setPaddingScheme(scheme);
            e.setIV(iv);
            exercise(e, data, cut, log);
            e.setPaddingScheme(0);
            // The IV is set again before each whole operation, so encryption and decryption start
            // from the same IV whatever the chunked calls in exercise did.
            e.setIV(iv);
            DataBuffer* cipher = e.encryptAll(data, log);
            e.setIV(iv);
            const std::string back = bytesOf(e.decryptAll(*cipher, log));
            delete cipher;
            if (back != std::string(reinterpret_cast<const char*>(data.getData()), data.getSize())) std::abort();
            break;
        }
        case 3: {
            TarnvikRc2 e;
            // The second argument runs from 1 to 32 and the third is choice * 4, so it lies from 0
            // to 1020.
            e.setKey(key, 1 + choice % 32, choice * 4);
            e.setCipherMode(mode);
            e.setPaddingScheme(scheme);
            // This engine gets no round-trip check, only the memory checks in exercise.
            exercise(e, data, cut, log);
            break;
        }
        case 4: {
            TwoFish e;
            e.setKey(key);
            // Only mode 1 changes the engine's mode here; modes 0 and 2 keep whatever mode it
            // starts with.
            if (mode == 1) e.setEcbMode();
            e.setPaddingScheme(scheme);
            exercise(e, data, cut, log);
            e.setPaddingScheme(0);
            roundTrip(e, data, log);
            break;
        }
        // Handles choice % 6 == 5, with byte swapping taken from the low bit of choice; both
        // results are deleted unchecked.
        default: {
            BlowFish e;
            e.setKey(key);
            e.setPaddingScheme(scheme);
            e.setByteSwap(choice & 1);
            delete e.decryptAll(data, log);
            delete e.encryptAll(data, log);
            break;
        }
    }
    return 0;
}
