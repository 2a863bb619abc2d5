/*
 * Converts between LibTomMath integers, unsigned big-endian octets and WordBigNum values. Octets
 * are the common form: bnToMpInt and bnFromMpInt pass through a secure buffer holding the
 * magnitude.
 */
#include "pki/asn1/BigNumBridge.h"

#include "foundation/DataBuffer.h"
#include "pki/asn1/WordBigNum.h"

bool mpFromUnsignedBytes(mp_int& n, const void* bytes, uint32_t count) {
    // A null pointer is accepted only with a count of zero.
    if (bytes == nullptr && count != 0) return false;
    return mp_from_ubin(&n, static_cast<const unsigned char*>(bytes), count) == MP_OKAY;
}

bool mpToUnsignedBytes(const mp_int& n, DataBuffer& out) {
    const size_t count = mp_ubin_size(&n);
    // Zero has no octets, so nothing is appended.
    if (count == 0) return true;
    if (count > 0x7FFFFFFF) return false;
    // Staged in a block of our own: out may be borrowed memory, which is never written.
    DataBuffer octets;
    octets.setSecure(true);
    size_t written = 0;
    if (!octets.ensureBuffer(uint32_t(count)) || mp_to_ubin(&n, octets.getData(), count, &written) != MP_OKAY) {
        return false;
    }
    octets.setSize(uint32_t(written));
    return out.appendBuffer(octets);
}

bool bnToMpInt(const WordBigNum* x, mp_int& n) {
    if (x == nullptr) return false;
    DataBuffer magnitude;
    magnitude.setSecure(true);
    return bnToBytes(x, magnitude) && mpFromUnsignedBytes(n, magnitude.getData(), magnitude.getSize());
}

WordBigNum* bnFromMpInt(const mp_int& n) {
    DataBuffer magnitude;
    magnitude.setSecure(true);
    if (!mpToUnsignedBytes(n, magnitude)) return nullptr;
    static const uint8_t kNoOctets = 0;
    // bnFromBytes always gets a valid pointer, so a zero magnitude with no octets still makes a
    // number.
    return bnFromBytes(magnitude.getSize() ? magnitude.getData() : &kNoOctets, magnitude.getSize());
}
