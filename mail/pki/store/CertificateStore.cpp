/*
 * Holds one store's certificates, read through StoreReader when the store is opened, and runs
 * linear searches over them that return the first certificate passing each test. Text searches
 * compare the serialLower, issuerText and subjectText fields, appending a comma so that a pattern
 * such as "CN=x," also matches the last attribute. Key searches compare subjectKeyId and
 * subjectNameDer bytes. Date filtering splits a search into one pass over certificates inside
 * their validity period and one over those outside it, and wherever both passes are used the valid
 * pass runs first.
 */
#include "pki/store/CertificateStore.h"

#include <cctype>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/XString.h"
#include "pki/asn1/Asn1.h"
#include "pki/store/MsCertificate.h"
#include "pki/x509/Certificate.h"

namespace {

// The name is built as an Asn1 tree owned here and then encoded to DER bytes; the result is false
// if either step fails, and both steps log nothing.
bool nameDer(TarnvikX509& x509, bool subject, DataBuffer& out) {
    LogNull quiet;
    std::unique_ptr<Asn1> name(x509.getDnAsn(subject, quiet));
    return name && name->encodeBer(out, quiet);
}

std::string lowerAscii(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// True when the certificate's expiry state equals the pass being run: expiredPass true selects
// only expired certificates, and false selects only current ones.
bool inPass(TarnvikX509& x509, bool expiredPass) {
    LogNull quiet;
    return x509.isExpired(quiet) == expiredPass;
}

// An empty b is skipped because finding an empty string always succeeds and would match every
// text.
bool containsEither(const std::string& text, const std::string& a, const std::string& b) {
    return text.find(a) != std::string::npos || (!b.empty() && text.find(b) != std::string::npos);
}

}  // namespace

CertificateStore* CertificateStore::openSystemStore(bool localMachine, const char* storeName, bool /*readOnly*/,
                                                    LogBase* log) {
    // Every store is read-only here, so the flag changes nothing.
    std::unique_ptr<CertificateStore> store(new (std::nothrow) CertificateStore);
    // With std::nothrow, an allocation failure yields null instead of throwing.
    if (!store) return nullptr;
    store->m_localMachine = localMachine;
    LogNull quiet;
    // A null log is replaced by a LogNull. If readStore reports failure, the unique_ptr frees the
    // half-built store and null is returned.
    if (!StoreReader::readStore(localMachine, storeName, store->m_certs, log ? *log : quiet)) return nullptr;
    return store.release();
}

const StoreCertificate* CertificateStore::findCertBySerialAndIssuerCN(const char* serialHex, const char* issuerCN,
                                                                      LogBase& log, bool verbose) {
    LogContextExitor context(log, "findCertBySerialAndIssuerCN", verbose);
    std::string wanted = serialHex;
    // Only the wanted serial is lowered, because serialLower already holds lower case; the issuer
    // CN, by contrast, is compared with case kept.
    for (char& c : wanted) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The trailing comma anchors the end of the value: "CN=Root," finds "O=X, CN=Root" once a
    // comma is appended, but does not find "CN=Root 2".
    const std::string pattern = std::string("CN=") + issuerCN + ",";
    if (verbose) {
        log.logData("serialNumberToFind", serialHex);
        log.logData("stringToFind", pattern.c_str());
        log.logData("----", "");
    }
    for (const auto& cert : m_certs) {
        const std::string& serial = cert->serialLower;
        if (verbose) log.logData("serialNumber", serial.c_str());
        // Several certificates may share a serial, so a serial match whose issuer lacks the CN
        // lets the search go on.
        if (serial != wanted) continue;
        const std::string& issuer = cert->issuerText;
        if (verbose) {
            log.logInfo("Found certificate with matching serial number!");
            log.logData("IssuerDN", issuer.c_str());
        }
        if ((issuer + ",").find(pattern) != std::string::npos) {
            if (verbose) log.logInfo("Found matching certificate.");
            return cert.get();
        }
    }
    if (verbose) log.logInfo("Did not find matching certificate.");
    return nullptr;
}

const StoreCertificate* CertificateStore::findBySubjectPart(const char* partName, XString& value, bool expiredPass,
                                                            LogBase& log, bool verbose) {
    const std::string part = partName ? partName : "CN";
    const std::string wanted = value.getUtf8();
    const bool wholeName = part == "DN";
    // Example: partName "O" and value "Sales" give the patterns O=Sales, and O="Sales", (each with
    // its trailing comma); for "DN" only pattern1, the bare value, is used.
    const std::string pattern1 = wholeName ? wanted : part + "=" + wanted + ",";
    const std::string pattern2 = wholeName ? std::string() : part + "=\"" + wanted + "\",";
    // Addresses compare without ASCII case, as the repository keeps them.
    const bool noCase = part == "E";
    if (verbose) {
        if (!wholeName) log.logInfo("Searching for one of the following substrings in the subjectDN...");
        log.logData("stringToFind1", pattern1.c_str());
        if (!wholeName) log.logData("stringToFind2", pattern2.c_str());
        log.logData("----", "");
    }
    // Only the E part is folded, on both the patterns and each subject; a whole-DN compare is
    // never folded.
    auto folded = [noCase](const std::string& text) { return noCase ? lowerAscii(text) : text; };
    const std::string p1 = folded(pattern1), p2 = folded(pattern2);
    for (const auto& cert : m_certs) {
        TarnvikX509& x509 = *cert->x509.getX509();
        // Certificates that belong to the other validity pass are skipped before any name test.
        if (!inPass(x509, expiredPass)) continue;
        const std::string& subject = cert->subjectText;
        if (verbose) log.logData("subjectDN", subject.c_str());
        // A whole name must be the whole subject: as a substring, "CN=Root CA" would find
        // "CN=Root CA 2", whose DN the caller then does not find among its own.
        if (wholeName ? subject == wanted : containsEither(folded(subject + ","), p1, p2)) return cert.get();
    }
    return nullptr;
}

const StoreCertificate* CertificateStore::findBySubjectPartPreferValid(const char* partName, XString& value,
                                                                       LogBase& log, bool verbose) {
    if (const StoreCertificate* valid = findBySubjectPart(partName, value, false, log, verbose)) return valid;
    return findBySubjectPart(partName, value, true, log, verbose);
}

const StoreCertificate* CertificateStore::findByEmail(XString& address, LogBase& log) {
    LogNull quiet;
    // The order is the E attribute among valid certificates, then rfc822Name among valid ones,
    // then both again among expired ones. The E searches run without verbose output, and the
    // rfc822Name searches log nothing.
    if (const StoreCertificate* found = findBySubjectPart("E", address, false, log, false)) return found;
    if (const StoreCertificate* found = findCertByRfc822Name(address, false, quiet)) return found;
    if (const StoreCertificate* found = findBySubjectPart("E", address, true, log, false)) return found;
    return findCertByRfc822Name(address, true, quiet);
}

const StoreCertificate* CertificateStore::findCertByRfc822Name(XString& address, bool expiredPass, LogBase& log) {
    LogContextExitor context(log, "findCertByRfc822Name");
    const std::string wanted = lowerAscii(address.getUtf8());
    for (const auto& cert : m_certs) {
        TarnvikX509& x509 = *cert->x509.getX509();
        if (!inPass(x509, expiredPass)) continue;
        XString name;
        MsCertificate::getRfc822Name(cert, name);
        // The extracted name is trimmed and lowered before the compare, and a certificate with no
        // name is skipped.
        name.trimWhitespace();
        if (!name.isEmpty() && lowerAscii(name.getUtf8()) == wanted) return cert.get();
    }
    return nullptr;
}

const StoreCertificate* CertificateStore::findCertBySubjectKeyId(const char* keyIdBase64, LogBase& log) {
    LogContextExitor context(log, "findCertBySubjectKeyId");
    DataBuffer wanted;
    // The key ID arrives as base64 and is decoded once; each certificate's subjectKeyId must equal
    // the decoded bytes exactly.
    wanted.appendEncoded(keyIdBase64, "base64");
    for (const auto& cert : m_certs)
        if (cert->subjectKeyId.equals(wanted)) return cert.get();
    return nullptr;
}

const StoreCertificate* CertificateStore::findCertByCnAndKeyId(XString& cn, const DataBuffer& keyId,
                                                               bool allowSelfIssued, LogBase& log, bool verbose) {
    LogContextExitor context(log, "findCertByCnAndKeyId");
    const std::string wanted = cn.getUtf8();
    // Unlike findBySubjectPart, this search keeps ASCII case when it compares the CN, in both the
    // unquoted and the quoted form.
    const std::string pattern1 = "CN=" + wanted + ",", pattern2 = "CN=\"" + wanted + "\",";
    for (const auto& cert : m_certs) {
        const std::string& subject = cert->subjectText;
        if (verbose) log.logData("subjectDN", subject.c_str());
        if (!containsEither(subject + ",", pattern1, pattern2)) continue;
        // A CN match alone is not enough: the key identifier must also match, which tells apart
        // certificates that share a CN.
        if (!cert->subjectKeyId.equals(keyId)) {
            if (verbose) log.logInfo("Skipping because subject key identifier does not match.");
            continue;
        }
        // Self-issued is judged by issuerText equalling subjectText as text, not by a signature
        // check.
        if (!allowSelfIssued && cert->issuerText == subject) {
            if (verbose) log.logInfo("Skipping because cert is self-issued.");
            continue;
        }
        return cert.get();
    }
    return nullptr;
}

const StoreCertificate* CertificateStore::msFindIssuer(Certificate& subject, LogBase& log) {
    LogContextExitor context(log, "msFindIssuer");
    TarnvikX509* x509 = subject.getX509();
    DataBuffer issuerName, authorityKeyId;
    if (!x509 || !nameDer(*x509, false, issuerName)) return nullptr;
    LogNull quiet;
    // The call's result is not checked; an empty authorityKeyId lets the name alone decide.
    subject.getAuthorityKeyId(authorityKeyId, nullptr, quiet);
    for (const auto& cert : m_certs) {
        if (!cert->subjectNameDer.equals(issuerName)) continue;
        const DataBuffer& keyId = cert->subjectKeyId;
        // The key IDs veto a candidate only when both are present and differ; if either is empty,
        // the first name match is returned.
        if (authorityKeyId.getSize() && keyId.getSize() && !keyId.equals(authorityKeyId)) continue;
        return cert.get();
    }
    return nullptr;
}
