/*
 * Turns an unencrypted RSA private key file into PKCS#1 RSAPrivateKey DER. keyFileBytesToDer sorts
 * the bytes by form. A PVK file goes through readPvk to cryptoKeyExport, which rebuilds the key
 * from a little-endian PRIVATEKEYBLOB, and encrypted PEM is refused. Plain PEM is decoded to DER,
 * other bytes are taken as DER, and unwrapPkcs8 then strips any PKCS#8 wrapper. Intermediate
 * copies sit in secure buffers.
 */
#include "pki/store/KeyFile.h"

#include <memory>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/store/Pem.h"
#include "pki/store/StoreReader.h"

namespace {

constexpr uint32_t kPvkMagic = 0xB0B5F11E;
constexpr uint32_t kPvkHeaderSize = 24;   // magic, reserved, key type, encrypted, salt length, key length
constexpr uint32_t kBlobHeaderSize = 20;  // BLOBHEADER, RSAPUBKEY magic, bit length, exponent
constexpr uint32_t kRsa2Magic = 0x32415352;   // "RSA2"
constexpr uint32_t kMaxKeyBits = 16384;

// Reads four bytes, least significant first; the caller must ensure four bytes remain at p.
uint32_t readLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A little-endian field as a minimal unsigned INTEGER appended to the sequence.
bool appendLeInteger(Asn1& seq, const unsigned char* le, uint32_t n) {
    DataBuffer be;
    be.setSecure(true);
    while (n > 1 && le[n - 1] == 0) --n;   // DER integers carry no leading zero octets
    for (uint32_t i = n; i > 0; --i)
        if (!be.appendChar(le[i - 1])) return false;
    Asn1* item = Asn1::newUnsignedInteger(be.getData(), be.getSize());
    return item && seq.appendChild(item);
}

// The RSAPrivateKey inside a PKCS#8 PrivateKeyInfo, or the bytes themselves when they
// are already an RSAPrivateKey.
bool unwrapPkcs8(const DataBuffer& der, DataBuffer& out, LogBase& log) {
    uint32_t consumed = 0;
    std::unique_ptr<Asn1> top(DecodeToAsn(der.getData(), der.getSize(), consumed, log));
    if (!top || !top->isSequence() || top->numChildren() < 2) {
        log.logError("Key file is not a PKCS#1 or PKCS#8 private key.");
        return false;
    }
    Asn1* second = top->getChild(1);
    // PKCS#1 begins with two INTEGERs, while PKCS#8 has an AlgorithmIdentifier SEQUENCE second and
    // the key as an OCTET STRING third, so tag 2 in the second place tells them apart.
    if (second->getTag() == 2) {   // version, modulus, ...: already PKCS#1
        out.clear();
        return out.appendBuffer(der);
    }
    Asn1* algorithm = second->isSequence() ? second->getChild(0) : nullptr;
    Asn1* key = top->getChild(2);
    StringBuffer oid;
    if (!algorithm || !algorithm->getOidText(oid) || !key || key->getTag() != 4) {
        log.logError("Key file is not a PKCS#1 or PKCS#8 private key.");
        return false;
    }
    if (!oid.equals("1.2.840.113549.1.1.1")) {
        log.logError("Only RSA private keys are read from key files.");
        log.logData("algorithm", oid.getString());
        return false;
    }
    out.clear();
    // The OCTET STRING's content is the PKCS#1 key itself.
    return key->getContentBytes(out);
}

bool readPvk(const DataBuffer& bytes, DataBuffer& out, LogBase& log) {
    const unsigned char* p = bytes.getData();
    if (bytes.getSize() < kPvkHeaderSize) {
        log.logError("PVK file is truncated.");
        return false;
    }
    // Offset 12 is the encrypted field of the header layout above; any non-zero value refuses the
    // file.
    if (readLe32(p + 12) != 0) {
        log.logError("Encrypted key files are not read.");
        return false;
    }
    // Lengths are widened to 64 bits so a huge salt or key length cannot wrap the sum and slip
    // past the size check.
    const uint64_t saltLength = readLe32(p + 16), keyLength = readLe32(p + 20);
    if (kPvkHeaderSize + saltLength + keyLength > bytes.getSize()) {
        log.logError("PVK file is truncated.");
        return false;
    }
    DataBuffer blob;
    blob.setSecure(true);
    // The blob starts after the header and the salt; the salt bytes are skipped unused.
    return blob.append(p + kPvkHeaderSize + saltLength, uint32_t(keyLength)) && cryptoKeyExport(blob, out, log);
}

// PKCS#8 EncryptedPrivateKeyInfo, or traditional PEM with a Proc-Type header.
bool isEncryptedPem(const DataBuffer& bytes) {
    const std::string text(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize());
    return Pem::contains(bytes, "ENCRYPTED PRIVATE KEY") || text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

}  // namespace

std::string keyFilePathFor(const std::string& certificateFile) {
    const size_t slash = certificateFile.rfind('/');
    const size_t dot = certificateFile.rfind('.');
    // A dot counts only after the last slash: "dir.d/name" has no extension and becomes
    // "dir.d/name.key".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? certificateFile.substr(0, dot) : certificateFile) + ".key";
}

bool cryptoKeyExport(const DataBuffer& blob, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "cryptoKeyExport");
    const unsigned char* p = blob.getData();
    if (blob.getSize() < kBlobHeaderSize || p[0] != 7 || readLe32(p + 8) != kRsa2Magic) {
        log.logError("Not an RSA private key blob.");
        return false;
    }
    const uint32_t bits = readLe32(p + 12);
    // bits must be a multiple of 16 so each half-size field is whole bytes. The modulus and
    // private exponent take bits/8 bytes each and five fields take bits/16 each, 9*bits/16 in all.
    // For 2048 bits that is 1152 bytes, so at least 1172 with the header.
    if (bits == 0 || bits % 16 != 0 || bits > kMaxKeyBits ||
        blob.getSize() < kBlobHeaderSize + 9ull * bits / 16) {
        log.logError("RSA private key blob size does not match its bit length.");
        log.logDataUint32("bitLength", bits);
        log.logDataUint32("blobSize", blob.getSize());
        return false;
    }
    const uint32_t full = bits / 8, half = bits / 16;
    const unsigned char* modulus = p + kBlobHeaderSize;
    const unsigned char* prime1 = modulus + full;
    const unsigned char* prime2 = prime1 + half;
    const unsigned char* exponent1 = prime2 + half;
    const unsigned char* exponent2 = exponent1 + half;
    const unsigned char* coefficient = exponent2 + half;
    const unsigned char* privateExponent = coefficient + half;

    // Fields go in RSAPrivateKey order: version 0, modulus, public exponent (the four bytes at
    // offset 16), private exponent, the two primes, the two CRT exponents and the coefficient.
    std::unique_ptr<Asn1> seq(Asn1::newSequence());
    const unsigned char zero = 0;
    const bool built = seq && appendLeInteger(*seq, &zero, 1) && appendLeInteger(*seq, modulus, full) &&
                       appendLeInteger(*seq, p + 16, 4) && appendLeInteger(*seq, privateExponent, full) &&
                       appendLeInteger(*seq, prime1, half) && appendLeInteger(*seq, prime2, half) &&
                       appendLeInteger(*seq, exponent1, half) && appendLeInteger(*seq, exponent2, half) &&
                       appendLeInteger(*seq, coefficient, half);
    out.clear();
    out.setSecure(true);
    return built && seq->encodeBer(out, log);
}

bool keyFileBytesToDer(const DataBuffer& bytes, DataBuffer& out, LogBase& log) {
    if (bytes.getSize() >= 4 && readLe32(bytes.getData()) == kPvkMagic) return readPvk(bytes, out, log);
    // This check comes before the plain-label search, so an encrypted file never reaches it.
    if (isEncryptedPem(bytes)) {
        log.logError("Encrypted key files are not read.");
        return false;
    }
    DataBuffer der;
    der.setSecure(true);
    uint32_t offset = 0;
    const char* label = Pem::contains(bytes, "RSA PRIVATE KEY") ? "RSA PRIVATE KEY"
                        : Pem::contains(bytes, "PRIVATE KEY")   ? "PRIVATE KEY"
                                                                : nullptr;
    if (label) {
        if (Pem::next(bytes, label, offset, der) != Pem::Block::Decoded) {
            log.logError("Key file holds an incomplete PEM block.");
            return false;
        }
    } else if (!der.appendBuffer(bytes)) {
        return false;
    }
    out.setSecure(true);
    return unwrapPkcs8(der, out, log);
}

bool readKeyFile(const std::string& path, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "readKeyFile");
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!StoreReader::readWholeFile(path, bytes, true, log)) {
        log.logError("No private key is read from this file.");
        return false;
    }
    return keyFileBytesToDer(bytes, out, log);
}
