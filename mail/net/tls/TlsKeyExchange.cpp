// Key exchange and derivation: the RSA and ephemeral Diffie-Hellman ClientKeyExchange
// (with the check of the server's signature over its parameters), the master secret,
// the key block and the Finished verify data.
#include <string.h>

#include <new>

#include "crypto/TarnvikRand.h"
#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/RsaEncryption.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "net/tls/TlsCipherSuites.h"
#include "net/tls/TlsPrf.h"
#include "net/tls/TlsProtocol.h"
#include "net/tls/TlsSecurityParams.h"
#include "pki/asn1/KeyDer.h"
#include "pki/asn1/TarnvikDh.h"
#include "pki/asn1/WordBigNum.h"
#include "pki/x509/TarnvikX509.h"

using namespace hash_id;

namespace {

// Alert descriptions sent from this file: handshake failure, illegal parameter and internal error,
// by alertName's table.
constexpr uint8_t kHandshakeFailure = 40;
constexpr uint8_t kIllegalParameter = 47;
constexpr uint8_t kInternalError = 80;

// Parses the public-key DER into key. On failure, the notPkcs1 flag set by RsaPubKeyDerToKey
// decides whether the DSA line is also logged.
bool parseRsaPublicKey(DataBuffer& der, rsa_key& key, LogBase& log) {
    bool notPkcs1 = false;
    if (RsaPubKeyDerToKey(der, key, notPkcs1, log)) return true;
    if (notPkcs1) log.logInfo("This was a DSA key.");
    log.logError("Failed to parse RSA DER key.");
    return false;
}

}  // namespace

// Pointer into the ClientHello's 32-byte random. It is nullptr when there is no hello or the
// random has another size, and it stays valid only while m_clientHello lives.
const uint8_t* TlsProtocol::clientRandom() const {
    if (m_clientHello == nullptr || m_clientHello->m_random.getSize() != 32) return nullptr;
    return m_clientHello->m_random.getData();
}

const uint8_t* TlsProtocol::serverRandom(LogBase& log) const {
    if (m_serverHello == nullptr) {
        log.logError("ServerHello is missing.");
        return nullptr;
    }
    if (m_serverHello->m_random.getSize() != 32) {
        log.logError("Server random is not 32 bytes.");
        log.logDataUint32("serverRandomSize", m_serverHello->m_random.getSize());
        return nullptr;
    }
    return m_serverHello->m_random.getData();
}

// Any earlier ClientKeyExchange is freed first, so a failure leaves m_clientKeyExchange null. A
// received ServerKeyExchange selects the Diffie-Hellman path; without one, RSA key transport is
// used.
bool TlsProtocol::buildClientKeyExchange(TlsEndpoint& endpoint, LogBase& log) {
    LogContextExitor context(log, "buildClientKeyExchange");
    delete m_clientKeyExchange;
    m_clientKeyExchange = nullptr;
    if (m_clientHello == nullptr || m_serverHello == nullptr) {
        log.logError("Cannot build ClientKeyExchange, missing hello objects.");
        return false;
    }
    return m_serverKeyExchange == nullptr ? buildClientKeyExchangeRsa(log) : buildClientKeyExchangeDh(endpoint, log);
}

// Both key-exchange paths take the server key from the certificate at index 0.
bool TlsProtocol::getServerCertPublicKey(DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "getServerCertPublicKey");
    if (m_serverCertificates == nullptr) {
        log.logError("No server certificate.");
        return false;
    }
    TarnvikX509* cert = m_serverCertificates->getCert(0, log);
    if (cert == nullptr) {
        log.logError("Failed to get server certificate at index 0.");
        log.logDataLong("numServerCertsReceived", m_serverCertificates->getNumCerts());
        return false;
    }
    if (!cert->x509_getPublicKey(out, log)) {
        log.logError("Failed to get public key from certificate.");
        return false;
    }
    return true;
}

// The pre-master secret is the ClientHello's two version bytes plus 46 random bytes, 48 in all. It
// is encrypted with the server's RSA key. The parsed key only checks that the DER is RSA, since
// encryption works from the DER itself.
bool TlsProtocol::buildClientKeyExchangeRsa(LogBase& log) {
    LogContextExitor context(log, "buildClientKeyExchangeRsa");
    m_preMasterSecret.secureClear();
    m_preMasterSecret.appendChar(static_cast<uint8_t>(m_clientHello->m_majorVersion));
    m_preMasterSecret.appendChar(static_cast<uint8_t>(m_clientHello->m_minorVersion));
    if (!TarnvikRand::randomBytes(46, m_preMasterSecret)) {
        log.logError("Failed to generate random bytes.");
        return false;
    }
    DataBuffer publicKey;
    if (!getServerCertPublicKey(publicKey, log)) return false;
    rsa_key key;
    if (!key.ready() || !parseRsaPublicKey(publicKey, key, log)) return false;
    // On failure the exchange is deleted; on success m_clientKeyExchange owns it.
    TlsClientKeyExchange* exchange = new (std::nothrow) TlsClientKeyExchange;
    if (exchange == nullptr) return false;
    if (!rsaEncryptWithPubKeyDer(publicKey, m_preMasterSecret, exchange->m_exchangeKeys, log)) {
        log.logError("Failed to encrypt with server certificate's public key.");
        delete exchange;
        return false;
    }
    m_clientKeyExchange = exchange;
    if (log.verboseTls) log.logInfo("Encrypted pre-master secret with server certificate RSA public key is OK.");
    return true;
}

// Checks the server's signature over client random, server random and the signed parameters, in
// that order. At minor 3 or above, only RSA (signAlg 1) with SHA-1 (2) or SHA-256 (4) under PKCS#1
// v1.5 is accepted. Earlier versions sign an MD5 digest followed by a SHA-1 digest, checked by
// verifySslSig.
bool TlsProtocol::verifyServerKeyExchange(LogBase& log) {
    LogContextExitor context(log, "verifyServerKeyExchange");
    const uint8_t* client = clientRandom();
    const uint8_t* server = m_serverHello != nullptr ? serverRandom(log) : nullptr;
    if (client == nullptr || server == nullptr || m_serverKeyExchange == nullptr) {
        log.logError(client == nullptr ? "No client hello." : server == nullptr ? "No server hello."
                                                                                : "No server key exchange.");
        return false;
    }
    const DataBuffer& signedParams = m_serverKeyExchange->m_signedParams;
    // 36 bytes holds the MD5 and SHA-1 pair (16 + 20) as well as a 32-byte SHA-256 digest.
    uint8_t hash[36];
    uint32_t hashLength = 0;
    int hashId = 0;
    if (m_minorVersion >= 3) {
        if (m_serverKeyExchange->m_signAlg != 1) {
            log.logError("Unsupported non-RSA signature algorithm");
            return false;
        }
        switch (m_serverKeyExchange->m_hashAlg) {
        case 2: hashId = kSha1; break;
        case 4: hashId = kSha256; break;
        default: log.logError("Unsupported server key exchange hash algorithm"); return false;
        }
        TlsDigest digest;
        digest.start(hashId);
        digest.update(client, 32);
        digest.update(server, 32);
        digest.update(signedParams.getData(), signedParams.getSize());
        digest.finish(hash);
        hashLength = digest.length();
    } else {
        TlsDigest md5, sha1;
        md5.start(kMd5);
        sha1.start(kSha1);
        for (TlsDigest* digest : {&md5, &sha1}) {
            digest->update(client, 32);
            digest->update(server, 32);
            digest->update(signedParams.getData(), signedParams.getSize());
        }
        md5.finish(hash);
        sha1.finish(hash + 16);
        hashLength = 36;
    }
    DataBuffer publicKey;
    if (!getServerCertPublicKey(publicKey, log)) return false;
    rsa_key key;
    if (!key.ready() || !parseRsaPublicKey(publicKey, key, log)) return false;
    const DataBuffer& signature = m_serverKeyExchange->m_signature;
    bool valid = false;
    const bool checked =
        m_minorVersion >= 3
            ? verifyHash(signature.getData(), signature.getSize(), hash, hashLength, kRsaPaddingPkcs1v15, hashId,
                         valid, key, 0, log)
            : verifySslSig(signature.getData(), signature.getSize(), hash, hashLength, valid, key, log);
    // checked says the check ran, and valid gives its verdict; both must be true.
    if (!checked) {
        log.logError("Failed to verify server key exchange signature with server certificate's public key.");
        return false;
    }
    if (!valid) {
        log.logError("Server key exchange signature was not valid.");
        return false;
    }
    if (log.verboseTls) log.logInfo("ServerKeyExchange signature is valid.");
    return true;
}

bool TlsProtocol::buildClientKeyExchangeDh(TlsEndpoint& endpoint, LogBase& log) {
    LogContextExitor context(log, "buildClientKeyExchangeDh");
    // Only a pair the ClientHello listed (RSA with SHA-256 or SHA-1) may sign the parameters.
    const TlsServerKeyExchange& signedBy = *m_serverKeyExchange;
    if (m_minorVersion >= 3 && (signedBy.m_signAlg != 1 || (signedBy.m_hashAlg != 4 && signedBy.m_hashAlg != 2))) {
        log.logError("The server signed its key exchange with an algorithm that was not offered.");
        log.logDataUint32("hashAlg", signedBy.m_hashAlg);
        log.logDataUint32("signAlg", signedBy.m_signAlg);
        sendFatalAlert(kIllegalParameter, endpoint, log);
        return false;
    }
    // The signature is checked before any of the parameters are used.
    if (!verifyServerKeyExchange(log)) return false;
    TarnvikDh dh;
    const TlsServerKeyExchange& params = *m_serverKeyExchange;
    // A group or a server value outside the safe ranges would hand the secret to anyone.
    if (!dh.setPgFromBytes(params.m_dhP, params.m_dhG, log) || !dh.checkGroup(log)) {
        log.logError("The server's Diffie-Hellman group is not acceptable.");
        sendFatalAlert(kIllegalParameter, endpoint, log);
        return false;
    }
    // The size passed is twice the byte length of Ys: a 256-byte Ys gives 512.
    if (!dh.generatePublicValue(params.m_dhYs.getSize() * 2, log)) return false;
    // A null number means Ys could not be converted.
    BigNumOwner ys(bnFromBytes(params.m_dhYs.getData(), params.m_dhYs.getSize()));
    if (ys.number == nullptr) return false;
    // computeSharedSecret refuses an unacceptable Ys, which is answered with illegal parameter.
    if (!dh.computeSharedSecret(ys.number, log)) {
        log.logError("The server's Diffie-Hellman value is not acceptable.");
        sendFatalAlert(kIllegalParameter, endpoint, log);
        return false;
    }
    TlsClientKeyExchange* exchange = new (std::nothrow) TlsClientKeyExchange;
    if (exchange == nullptr) return false;
    m_preMasterSecret.secureClear();
    // The public value e goes into the message, and the shared secret K becomes the pre-master
    // secret.
    if (!bnToBytes(dh.e(), exchange->m_exchangeKeys) || !bnToBytes(dh.K(), m_preMasterSecret)) {
        delete exchange;
        return false;
    }
    m_clientKeyExchange = exchange;
    return true;
}

// Minor 0 uses ssl3Derive; minors 1 and 2 use prf10, and 3 or above use prf12. The seed is client
// random then server random, 64 bytes. The output is always 48 bytes, and only the SSL3 path
// cannot fail.
bool TlsProtocol::computeMasterSecretFor(uint32_t minor, const DataBuffer& preMaster, const uint8_t clientRandom[32],
                                         const uint8_t serverRandom[32], uint8_t master[48]) {
    if (minor == 0) {
        TlsPrf::ssl3Derive(preMaster.getData(), preMaster.getSize(), clientRandom, serverRandom, master, 48);
        return true;
    }
    uint8_t seed[64];
    memcpy(seed, clientRandom, 32);
    memcpy(seed + 32, serverRandom, 32);
    return minor >= 3 ? TlsPrf::prf12(preMaster.getData(), preMaster.getSize(), "master secret", seed, 64, master, 48)
                      : TlsPrf::prf10(preMaster.getData(), preMaster.getSize(), "master secret", seed, 64, master, 48);
}

// Both randoms are checked even when resuming. A reused session keeps the master secret it already
// has. Otherwise the master secret is derived and the pre-master secret is wiped, so a second call
// has nothing to derive from.
bool TlsProtocol::computeMasterSecret(LogBase& log) {
    const uint8_t* client = clientRandom();
    if (m_serverHello == nullptr || m_clientHello == nullptr || client == nullptr) {
        log.logError("Cannot compute master secret without ServerHello.");
        return false;
    }
    const uint8_t* server = serverRandom(log);
    if (server == nullptr) {
        log.logError("Failed to get server random data for computing master secret.");
        return false;
    }
    if (m_sessionReused) return true;
    uint8_t master[48];
    if (!computeMasterSecretFor(m_minorVersion, m_preMasterSecret, client, server, master)) return false;
    m_masterSecret.secureClear();
    m_masterSecret.append(master, 48);
    // The stack copy of the secret is wiped.
    explicit_bzero(master, sizeof master);
    m_preMasterSecret.secureClear();
    return true;
}

// The key block seed reverses the master-secret order: server random, then client random. The keys
// go into the pending parameters, not the active ones. A client writes with the client keys and
// reads with the server keys; a server does the opposite.
bool TlsProtocol::deriveKeys(TlsEndpoint& endpoint, bool isClient, LogBase& log) {
    LogContextExitor context(log, "derive_keys");
    const uint8_t* client = clientRandom();
    if (client == nullptr) {
        log.logError("Failed to get client random data for deriving keys.");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    const uint8_t* server = serverRandom(log);
    if (server == nullptr) {
        log.logError("Failed to get server random data for deriving keys.");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    if (m_masterSecret.getSize() != 48) {
        log.logError("Master secret not set.");
        sendFatalAlert(kIllegalParameter, endpoint, log);
        return false;
    }
    const TlsSuiteParams* suite = TlsCipherSuites::paramsOf(m_serverHello->m_cipherSuite[0],
                                                            m_serverHello->m_cipherSuite[1]);
    if (suite == nullptr) {
        log.logError("Unsupported cipher suite.");
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    uint8_t block[256];
    if (m_minorVersion == 0) {
        TlsPrf::ssl3Derive(m_masterSecret.getData(), 48, server, client, block, sizeof block);
    } else {
        uint8_t seed[64];
        memcpy(seed, server, 32);
        memcpy(seed + 32, client, 32);
        if (m_minorVersion >= 3) TlsPrf::prf12(m_masterSecret.getData(), 48, "key expansion", seed, 64, block, 256);
        else TlsPrf::prf10(m_masterSecret.getData(), 48, "key expansion", seed, 64, block, 256);
    }
    // Layout: client MAC, server MAC, client key, server key, client IV, server IV. With m = 20, k
    // = 16 and v = 16 the offsets are 0, 20, 40, 56, 72 and 88, using 104 bytes. 2*(m+k+v) must
    // not exceed the 256-byte block.
    const uint32_t m = suite->macKeyLength, k = suite->keyLength, v = suite->ivLength;
    const uint8_t* clientMac = block;
    const uint8_t* serverMac = block + m;
    const uint8_t* clientKey = block + 2 * m;
    const uint8_t* serverKey = clientKey + k;
    const uint8_t* clientIv = serverKey + k;
    const uint8_t* serverIv = clientIv + v;
    const bool ok =
        m_pendingWriteParams->install(suite->macHashId, isClient ? clientMac : serverMac, m, suite->cipher, true,
                                      isClient ? clientKey : serverKey, k, isClient ? clientIv : serverIv, v,
                                      suite->blockCipher, m_minorVersion) &&
        m_pendingReadParams->install(suite->macHashId, isClient ? serverMac : clientMac, m, suite->cipher, false,
                                     isClient ? serverKey : clientKey, k, isClient ? serverIv : clientIv, v,
                                     suite->blockCipher, m_minorVersion);
    // The key block is wiped whether or not installing succeeded.
    explicit_bzero(block, sizeof block);
    if (!ok) log.logError("Failed to set up the record protection.");
    return ok;
}

// Minor 0 gives 36 bytes from ssl3HandshakeHash with sender "CLNT" or "SRVR", so out must hold 36.
// Minor 3 and above give 12 bytes of prf12 over the 32-byte SHA-256 handshake digest. Minors 1 and
// 2 give 12 bytes of prf10 over the MD5 and SHA-1 digests, a 36-byte seed.
bool TlsProtocol::computeFinishedVerifyData(TlsEndpoint& endpoint, bool isClient, LogBase& log, uint8_t* out,
                                            uint32_t& outLength) {
    if (m_masterSecret.getSize() != 48) {
        log.logError("Master secret is not ready.");
        sendFatalAlert(kIllegalParameter, endpoint, log);
        return false;
    }
    const uint8_t* master = m_masterSecret.getData();
    if (m_minorVersion == 0) {
        ssl3HandshakeHash(m_handshakeMd5, m_handshakeSha1, reinterpret_cast<const uint8_t*>(isClient ? "CLNT" : "SRVR"),
                          master, out);
        outLength = 36;
        return true;
    }
    const char* label = isClient ? "client finished" : "server finished";
    uint8_t seed[36];
    outLength = 12;
    if (m_minorVersion >= 3) {
        // Only the local copy, sha256, is finished here; m_handshakeSha256 is not.
        TlsDigest sha256 = m_handshakeSha256;
        sha256.finish(seed);
        return TlsPrf::prf12(master, 48, label, seed, 32, out, 12);
    }
    TlsDigest md5 = m_handshakeMd5, sha1 = m_handshakeSha1;
    md5.finish(seed);
    sha1.finish(seed + 16);
    return TlsPrf::prf10(master, 48, label, seed, 36, out, 12);
}
