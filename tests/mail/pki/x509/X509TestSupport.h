#pragma once
// What the certificate tests share: the committed fixtures (made by make_fixtures.py),
// certificates loaded from them, and a log that keeps its lines.
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "mail/pki/asn1/Asn1TestSupport.h"
#include "pki/x509/Certificate.h"

// A name is a fixture; an absolute path is any other file.
inline std::string fixturePath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return std::string(PLANDORA_SOURCE_DIR) + "/tests/mail/pki/x509/fixtures/" + name;
}

inline std::string fixtureBytes(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A certificate of a fixture with one reference held by the caller (release with
// decRefCount); null when it does not load.
inline Certificate* loadFixture(const std::string& name, LogBase& log) {
    const std::string bytes = fixtureBytes(name);
    Certificate* cert =
        certCreateFromDer(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()), nullptr, log);
    if (cert) cert->incRefCount();
    return cert;
}

struct CertRef {
    explicit CertRef(const std::string& name) : cert(loadFixture(name, log)) {}
    ~CertRef() {
        if (cert) cert->decRefCount();
    }
    CertRef(const CertRef&) = delete;
    CertRef& operator=(const CertRef&) = delete;
    TarnvikX509* x509() const { return cert ? cert->getX509() : nullptr; }
    RecordingLog log;
    Certificate* cert;
};

inline std::string utf8(XString& x) { return x.getUtf8(); }
