// The server's side of the ephemeral Diffie-Hellman exchange: a fresh exponent in the
// 2048-bit group for every handshake, its public value signed with the certificate's
// RSA key over both randoms, and the shared secret from the client's value.
#include <new>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DigestInfo.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "net/tls/TlsProtocol.h"
#include "net/tls/TlsServerMessages.h"
#include "net/tls/TlsWire.h"
#include "pki/asn1/KeyDer.h"
#include "pki/asn1/TarnvikDh.h"
#include "pki/asn1/WordBigNum.h"
#include "pki/crypt/CertChainHolder.h"

using namespace hash_id;

namespace {

constexpr uint8_t kIllegalParameter = 47;
constexpr uint8_t kInternalError = 80;

// Twice the 112-bit strength of the 2048-bit group, with room to spare.
constexpr uint32_t kExponentBits = 256;
constexpr uint32_t kRsaSha256 = 0x0401;
constexpr uint32_t kRsaSha1 = 0x0201;

bool lists(const DataBuffer& pairs, uint32_t pair) {
    for (uint32_t i = 0; i + 1 < pairs.getSize(); i += 2)
        if (((uint32_t(pairs.byteAt(i)) << 8) | pairs.byteAt(i + 1)) == pair) return true;
    return false;
}

bool appendOpaque16(const WordBigNum* number, DataBuffer& out) {
    DataBuffer bytes;
    if (!bnToBytes(number, bytes)) return false;
    tlswire::appendNumber(bytes.getSize(), 2, out);
    return out.appendBuffer(bytes);
}


}  // namespace

// At TLS 1.2 the pair comes from the client's list (SHA-256 first); a client that sent
// no list takes SHA-1 with RSA. Before TLS 1.2 the pair is fixed, MD5 and SHA-1.
bool TlsProtocol::canSignDhParams() const {
    if (m_minorVersion == 0) return false;
    if (m_minorVersion < 3) return true;
    const auto& hello = *static_cast<const TlsReceivedClientHello*>(m_clientHello);
    return !hello.m_listsSignatureAlgorithms || lists(hello.m_signatureAlgorithms, kRsaSha256) ||
           lists(hello.m_signatureAlgorithms, kRsaSha1);
}

bool TlsProtocol::appendServerKeyExchange(CertChainHolder& chain, DataBuffer& flight, LogBase& log) {
    LogContextExitor context(log, "buildServerKeyExchange");
    delete m_serverDh;
    m_serverDh = new (std::nothrow) TarnvikDh;
    if (m_serverDh == nullptr || !m_serverDh->useGroup(14) || !m_serverDh->generatePublicValue(kExponentBits, log))
        return false;
    DataBuffer params;
    if (!appendOpaque16(m_serverDh->p(), params) || !appendOpaque16(m_serverDh->g(), params) ||
        !appendOpaque16(m_serverDh->e(), params))
        return false;
    const uint8_t* client = clientRandom();
    const uint8_t* server = serverRandom(log);
    if (client == nullptr || server == nullptr) return false;

    auto signedHash = [&](int hashId, uint8_t* out) {
        TlsDigest digest;
        digest.start(hashId);
        digest.update(client, 32);
        digest.update(server, 32);
        digest.update(params.getData(), params.getSize());
        digest.finish(out);
        return digest.length();
    };
    uint32_t hashAndSign = 0;
    DataBuffer toSign;
    uint8_t hash[36];
    if (m_minorVersion >= 3) {
        const auto& hello = *static_cast<const TlsReceivedClientHello*>(m_clientHello);
        const bool sha256 = hello.m_listsSignatureAlgorithms && lists(hello.m_signatureAlgorithms, kRsaSha256);
        hashAndSign = sha256 ? kRsaSha256 : kRsaSha1;
        const int hashId = sha256 ? kSha256 : kSha1;
        if (!appendDigestInfo(hashId, true, hash, signedHash(hashId, hash), toSign)) return false;
    } else {
        signedHash(kMd5, hash);
        signedHash(kSha1, hash + 16);
        toSign.append(hash, 36);
    }
    DataBuffer keyDer;
    keyDer.setSecure(true);
    rsa_key key;
    if (!chain.getChainPrivateKeyDer(0, keyDer, log) || !key.ready() || !RsaDerToKey(keyDer, key, log)) {
        log.logError("Server certificate does not have an RSA private key.");
        return false;
    }
    DataBuffer signature;
    if (!signSslSig(toSign.getData(), toSign.getSize(), key, signature, log)) return false;
    if (log.verboseTls) {
        log.logDataUint32("dhGroupBits", bnBitLength(m_serverDh->p()));
        if (hashAndSign != 0) log.logDataHex("signatureAlgorithm", hashAndSign);
    }
    return TlsServerMessages::buildServerKeyExchange(params, hashAndSign, signature, flight);
}

// The pre-master secret is K with its leading zero bytes left off; a client value
// outside 2 .. p - 2 would make it one anybody knows.
bool TlsProtocol::svrDhPreMaster(TlsEndpoint& endpoint, LogBase& log) {
    if (m_serverDh == nullptr) {
        log.logError("No Diffie-Hellman exchange is under way.");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    const DataBuffer& value = m_clientKeyExchange->m_exchangeKeys;
    BigNumOwner yc(bnFromBytes(value.getData(), value.getSize()));
    if (yc.number == nullptr || !m_serverDh->computeSharedSecret(yc.number, log)) {
        log.logError("The client's Diffie-Hellman value is not acceptable.");
        sendFatalAlert(kIllegalParameter, endpoint, log);
        return false;
    }
    m_preMasterSecret.secureClear();
    const bool ok = bnToBytes(m_serverDh->K(), m_preMasterSecret);
    m_rsaPreMaster = false;
    delete m_serverDh;
    m_serverDh = nullptr;
    return ok;
}
