#pragma once
// What the PKCS#7 tests share: one small PKI made by openssl for the whole program (a
// root, an intermediate CA, two RSA signers under it, a self-signed signer, a DSA
// signer, an e = 3 signer), certificates read with their keys, and a log that keeps
// every line.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/MemoryDataSource.h"
#include "peers/PeerProcess.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/store/StorePlaces.h"
#include "pki/x509/Certificate.h"

namespace pkcs7_test {

class Log : public LogBase {
public:
    std::string lines;
    bool logError(const char* text) override { return add(std::string("error: ") + text); }
    bool logInfo(const char* text) override { return add(text); }
    bool logData(const char* tag, const char* value) override { return add(std::string(tag) + "=" + value); }
    bool has(const std::string& part) const { return lines.find(part) != std::string::npos; }

private:
    bool add(const std::string& line) {
        lines += line + "\n";
        return true;
    }
};

inline std::string str(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()); }

inline void put(DataBuffer& b, const std::string& s) {
    b.clear();
    b.append(s.data(), uint32_t(s.size()));
}

// Loads DER bytes into the container.
inline bool loadDer(Pkcs7& p7, const std::string& der, int32_t defaultType, SystemCerts* systemCerts, LogBase& log) {
    DataBuffer in;
    put(in, der);
    bool useCryptoApi = false;
    return p7.loadPkcs7Der(in, nullptr, defaultType, useCryptoApi, systemCerts, log);
}

// The store places point into an empty scratch folder of the test: no real store answers.
class IsolatedStores : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(home.path().empty());
        StorePlaces::setDataHome(home.path());
        StorePlaces::setDataDirs(home.path() + "/none");
        StorePlaces::setCaBundle(home.path() + "/none.crt");
    }
    void TearDown() override {
        StorePlaces::setDataHome("");
        StorePlaces::setDataDirs("");
        StorePlaces::setCaBundle("");
    }
    // The current user's folder of a store, made.
    std::string userStore(const std::string& name) const {
        const std::string folder = home.path() + "/plandora/certs/" + name;
        runPeer("mkdir -p '" + folder + "'");
        return folder;
    }

    ScratchFolder home;
};

// The PKI lives in one scratch folder for the whole test program.
class Pki {
public:
    static Pki& get() {
        static Pki pki;
        return pki;
    }
    std::string dir() const { return m_scratch.path(); }
    // Runs the script in the folder; its standard output.
    std::string sh(const std::string& script) const {
        return runPeer("cd '" + dir() + "' && { " + script + " ; } 2>/dev/null");
    }
    std::string file(const std::string& name) const {
        std::ifstream in(dir() + "/" + name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // A certificate of the folder ("leaf1" reads leaf1.pem) with its private key when
    // the folder holds one.
    CertificateHolder* holder(const std::string& name) const {
        const std::string der = sh("openssl x509 -in " + name + ".pem -outform DER");
        LogBase quiet;
        CertificateHolder* h = CertificateHolder::createFromDer(reinterpret_cast<const unsigned char*>(der.data()),
                                                                uint32_t(der.size()), nullptr, quiet);
        const std::string key = sh("openssl rsa -in " + name + ".key -traditional -outform DER");
        if (h && !key.empty()) {
            DataBuffer keyDer;
            put(keyDer, key);
            h->getCert()->setPrivateKeyDer(keyDer, quiet);
        }
        return h;
    }
    bool ok() const { return m_ok; }

private:
    Pki() {
        const std::string ca = "printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=keyCertSign,cRLSign\\n"
                               "subjectKeyIdentifier=hash\\n' > ca.ext && "
                               "printf 'subjectKeyIdentifier=hash\\nkeyUsage=digitalSignature,keyEncipherment\\n' > leaf.ext";
        const auto leaf = [](const std::string& name, const std::string& cn, const std::string& issuer,
                             const std::string& serial, const std::string& keyOpt) {
            return " && openssl req -newkey " + keyOpt + " -nodes -keyout " + name + ".key -subj '/O=Plandora/CN=" + cn +
                   "' -out " + name + ".csr && openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " +
                   issuer + ".key -set_serial " + serial + " -days 30 -extfile leaf.ext -out " + name + ".pem";
        };
        sh(ca +
           " && openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -subj '/O=Plandora/CN=Test Root' -days 30"
           "    -addext basicConstraints=critical,CA:TRUE -out root.pem"
           " && openssl req -newkey rsa:2048 -nodes -keyout ca.key -subj '/O=Plandora/CN=Test CA' -out ca.csr"
           " && openssl x509 -req -in ca.csr -CA root.pem -CAkey root.key -set_serial 2 -days 30 -extfile ca.ext"
           "    -out ca.pem" +
           leaf("leaf1", "Signer One", "ca", "0x80a1", "rsa:2048") + leaf("leaf2", "Signer Two", "ca", "17", "rsa:2048") +
           " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:3 -out e3.key" +
           " && openssl req -new -key e3.key -subj '/O=Plandora/CN=Small Exponent' -out e3.csr"
           " && openssl x509 -req -in e3.csr -CA ca.pem -CAkey ca.key -set_serial 33 -days 30 -out e3.pem"
           " && openssl dsaparam -out dsa.param 1024 && openssl gendsa -out dsa.key dsa.param"
           " && openssl req -new -key dsa.key -subj '/O=Plandora/CN=DSA Signer' -out dsa.csr"
           " && openssl x509 -req -in dsa.csr -CA ca.pem -CAkey ca.key -set_serial 44 -days 30 -out dsa.pem"
           " && openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -subj '/CN=Self Signer' -days 30 -out self.pem"
           " && cat ca.pem root.pem > chain.pem && echo done");
        m_ok = !file("dsa.pem").empty() && !file("self.pem").empty() && !file("e3.pem").empty();
    }
    ScratchFolder m_scratch;
    bool m_ok = false;
};

}  // namespace pkcs7_test
