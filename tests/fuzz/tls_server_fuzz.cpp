// Hostile client bytes over a socketpair against a server handshake with a fixed random
// source and clock: hello parsing (SSL 2.0 form included), extensions, client
// certificates, key exchanges, CertificateVerify and Finished, reassembly and alerts.
// Every read must stay within its bounds and end when the bytes run out.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "crypto/TarnvikRand.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/SocketParams.h"
#include "net/socket/TarnvikSocket.h"
#include "net/tls/TlsEndpoint.h"
#include "net/tls/TlsProtocol.h"
#include "pki/crypt/CertChainHolder.h"
#include "pki/store/KeyFile.h"
#include "pki/store/Pem.h"
#include "pki/x509/Certificate.h"
#include "TlsFedEndpoint.h"

namespace {

constexpr uint32_t kWaitMs = 1000;

// A self-signed RSA-1024 certificate for "fuzz.example" and its key, made for this target.
const char kCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIICDDCCAXWgAwIBAgIUV5AUmZlLO6tGon8PPovQtaa2/KYwDQYJKoZIhvcNAQEL
BQAwFzEVMBMGA1UEAwwMZnV6ei5leGFtcGxlMCAXDTI2MTIxMjIwMTc1MVoYDzIx
MjYxMTE4MjAxNzUxWjAXMRUwEwYDVQQDDAxmdXp6LmV4YW1wbGUwgZ8wDQYJKoZI
hvcNAQEBBQADgY0AMIGJAoGBAMWG2NKTvNH2HM6EuJH1DFl5tyvayGaw5xuO41ic
+xWrtlSE8605RA+iBQEV3eojLIHbqyJUtHKoXXohnZIuR2TpzlPTOWrOgJOikBDL
KwHQErrnudY7bMxNFmKlYqhBKW5q4WtbHlZaa9aXvzXdS1XrtnAt67sOpY6JZaG2
Az7jAgMBAAGjUzBRMB0GA1UdDgQWBBTIKqoY5mgzIycpDCyof6PQb/hI0zAfBgNV
HSMEGDAWgBTIKqoY5mgzIycpDCyof6PQb/hI0zAPBgNVHRMBAf8EBTADAQH/MA0G
CSqGSIb3DQEBCwUAA4GBABp2yhGSZSb2BuHldn0VOpTW8Om7Ggdzsg7sHMtuBP8+
WzCBFziuacWvORiUQGkJEiMm9+jPgz+XRF6/Z+mECfsbb/Bf6SDqfhYnSCm3kVYL
aXmyMn9eokpPT5DyYFGjrPrlQQFhx7KvvVyDKJyvLI37umGb3kceNi+kxNS185oI
-----END CERTIFICATE-----)";
const char kKey[] = R"(-----BEGIN RSA PRIVATE KEY-----
MIICXAIBAAKBgQDFhtjSk7zR9hzOhLiR9QxZebcr2shmsOcbjuNYnPsVq7ZUhPOt
OUQPogUBFd3qIyyB26siVLRyqF16IZ2SLkdk6c5T0zlqzoCTopAQyysB0BK657nW
O2zMTRZipWKoQSluauFrWx5WWmvWl7813UtV67ZwLeu7DqWOiWWhtgM+4wIDAQAB
AoGARgeX6ZhtUjciYWmWklDBrxtDAK5RbG79kLypB6qoLjexredxCRILektj4M2i
3rbXubZqxwIm85uTgJBYcBIuRw4325Ck0e/f8LBbY5zqn1fEeDNHFp4jP+o2pdDS
jDsvx1AqyZr7O/BIkP3NdK7xG3IrWTvoOXRbcSkGF2JKDGECQQDpuEo8YUzQrne9
/hI/VnoXFa964ABpCuaQPeMnfS0e6Nd+QxJLG7YSr26F46FH4w7D9T2Aad9Mki3T
Occ3xoIzAkEA2FtMUaMEA8WQfdmT49PHMTTW5RMbc8MyEHcORF4/RtTcxzNmaGAR
x9Ai8Iu6hlZTWVkshBYInc5YXa8gdp6AkQJAZKR8KyYHCvGmFIVc3DNj3Z7z8qiU
5KbSBBjyQSXxERdY/EDrlrY3IDK1GCieYbNPv2hSdIKiqnlkDEocFFOB6wJBALtZ
+/Gplz1o5GGGeuFLr2710azWaexJuF23qvwbHPJKO9CnuuNhZaRAoTDp3qCbulth
tAHBTr7QQ4cEsrjlMnECQD5wdcUBlDAUuLDi7pvdgkqqTshFvIrwfYy6Vzptse8N
T05LSLmqtvjq8xudBquNH1dAP3ErKetH8IliLnPE3Ds=
-----END RSA PRIVATE KEY-----)";

bool fixedRandom(void* out, size_t count) {
    memset(out, 0x5A, count);
    return true;
}
int64_t fixedClock() { return 1700000000000; }

CertChainHolder* makeChain() {
    LogNull log;
    DataBuffer pem, der, keyBytes, keyDer;
    pem.appendStr(kCertificate);
    keyBytes.appendStr(kKey);
    uint32_t offset = 0;
    if (Pem::next(pem, "CERTIFICATE", offset, der) != Pem::Block::Decoded || !keyFileBytesToDer(keyBytes, keyDer, log))
        return nullptr;
    Certificate* cert = certCreateFromDer(der.getData(), der.getSize(), nullptr, log);
    if (cert == nullptr || !cert->setPrivateKeyDer(keyDer, log)) return nullptr;
    ClsCertChain* chain = new ClsCertChain;
    chain->appendCert(cert, log);
    CertChainHolder* holder = new CertChainHolder(chain);
    holder->incRefCount();
    return holder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CertChainHolder* chain = [] {
        TarnvikRand::setSource(fixedRandom);
        Psdk::setSystemClock(fixedClock);
        return makeChain();
    }();
    if (chain == nullptr || size == 0 || size > 65536) return 0;
    LogNull log;
    withFedEndpoint(data + 1, size - 1, log, [&](TlsEndpoint& endpoint) {
        TlsProtocol engine;
        // The first byte picks the version policy and whether a certificate is asked for.
        static const int kPolicies[] = {0, 30, 31, 32, 33, 331, 332, 333};
        if (data[0] & 0x80) engine.setAcceptableCaDns({"CN=Fuzz Root, O=Plandora"});
        SocketParams status;
        engine.serverHandshake(kPolicies[data[0] % 8], endpoint, kWaitMs, status, *chain, log);
    });
    return 0;
}
