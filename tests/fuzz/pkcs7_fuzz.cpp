// Hostile bytes loaded as PKCS#7 with every default content type, then verified as an
// opaque signature and opened with a fixed key (the corpus's envelopes are made for it).
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/store/StorePlaces.h"
#include "pki/store/SystemCerts.h"

namespace {

// A 512-bit RSA key in PKCS#1 DER: small, so each run stays fast.
constexpr const char* kKey =
    "3082013c0201000241009bc77c91f64e0bf150762f55987e0f1077fb6eb0cfc4b0d6fce2282db30c419a46ea66858583d1a4"
    "48f1c27c291f20fd40990c62e32892c0a67faee7d0dba33902030100010241008865bffdf1c2de94199691d589a2febfb5be"
    "926a0051c1614ca51cf6feaa01999d36b0a7df531a2080e2725437fa419e93ba671d05f96c427b3650addb0ffc81022100ca"
    "5b7b6c2ca722723bc1288ad2d3bc71ddd773648cda3b50188825621063c071022100c5131685b728ddfca430a767603ff947"
    "650dcac40aa425f26c87e0841fe77349022100c2551cb08429762132558bf3d608559f1ca6fe40802c4c6ddd4152755cbc0f"
    "610220081aa3d775d3b965353f46f30a5337260772ccbec90d3cfe3e164c5642959af902210089028fd38f6b17f571b9a2f0"
    "e83f01bc9e0ebfcf212e4af7b9bf4f9e9fadd964";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    static const bool placed = [] {
        // No system store is read: the certificates are only those the input carries.
        StorePlaces::setDataHome("/nonexistent/plandora-fuzz");
        StorePlaces::setDataDirs("/nonexistent/plandora-fuzz");
        StorePlaces::setCaBundle("/nonexistent/plandora-fuzz.crt");
        return true;
    }();
    (void)placed;
    LogNull log;
    DataBuffer der;
    der.append(data, uint32_t(size));
    for (int32_t defaultType = 1; defaultType <= 6; ++defaultType) {
        SystemCertsHolder systemCerts;
        Pkcs7 p7;
        bool useCryptoApi = false;
        if (!p7.loadPkcs7Der(der, "password", defaultType, useCryptoApi, systemCerts.getSystemCerts(), log)) continue;
        DataBuffer out;
        if (p7.signedData) {
            p7.verifyOpaqueSignature(out, systemCerts.getSystemCerts(), log);
            StringBuffer time;
            for (int32_t i = 0; i < p7.numSignerCerts(); ++i) p7.getSigningTime(i, time);
        }
        if (p7.envelopedData) {
            DataBuffer key;
            key.appendEncoded(kKey, "hex");
            p7.unEnvelope2("05", "Fuzz", key, out, log);
        }
    }
    return 0;
}
