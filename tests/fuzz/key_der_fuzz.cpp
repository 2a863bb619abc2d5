// Hostile bytes through the key readers, as RSA private, RSA public and DSA public
// DER, and through the MPI reader: a number read back from its own MPI form must
// be the same number.
#include <cstdint>

#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/RsaKey.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "pki/asn1/KeyDer.h"
#include "pki/asn1/WordBigNum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogNull log;
    DataBuffer der;
    der.append(data, uint32_t(size));
    {
        rsa_key key;
        RsaDerToKey(der, key, log);
    }
    {
        rsa_key key;
        bool notPkcs1 = false;
        RsaPubKeyDerToKey(der, key, notPkcs1, log);
    }
    {
        dsa_key key;
        DsaPubDerToKey(der, key, log);
    }

    WordBigNum* number = nullptr;
    const int32_t taken = bnReadMpi(data, uint32_t(size), &number);
    if (taken > int32_t(size) || (taken >= 0) != (number != nullptr)) __builtin_trap();
    DataBuffer mpi;
    WordBigNum* again = nullptr;
    if (number != nullptr && bnWriteMpi(number, mpi) > 0 &&
        (bnReadMpi(mpi.getData(), mpi.getSize(), &again) != int32_t(mpi.getSize()) ||
         bnCompare(number, again) != 0 || bnBitLength(number) != bnBitLength(again))) {
        __builtin_trap();
    }
    bnFree(again);
    bnFree(number);
    return 0;
}
