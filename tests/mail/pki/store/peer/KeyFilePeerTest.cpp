// openssl writes every key form from one key, and its traditional RSAPrivateKey DER is
// what each form must read back as, byte for byte.
#include <gtest/gtest.h>

#include "foundation/DataBuffer.h"
#include "mail/pki/asn1/Asn1TestSupport.h"
#include "mail/pki/store/StoreTestSupport.h"
#include "pki/store/KeyFile.h"

namespace {

// Copies the buffer's bytes into a string so gtest can compare and print them.
std::string keyBytes(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()); }

class KeyFiles : public StoreFolders {
protected:
    // All forms of one key, written by openssl and made private to their owner.
    void makeForms(const std::string& genOptions) {
        // From one generated key (genpkey writes PKCS#8 PEM), this writes traditional DER, which
        // holds the expected bytes, plus traditional PEM, unencrypted PVK and PKCS#8 DER. Mode 600
        // keeps readKeyFile from refusing them as readable by others.
        inScratch("openssl genpkey -algorithm RSA " + genOptions +
                  " -out k.pem && openssl rsa -in k.pem -traditional -outform DER -out k.der"
                  " && openssl rsa -in k.pem -traditional -out k1.pem"
                  " && openssl rsa -in k.pem -outform PVK -pvk-none -out k.pvk"
                  " && openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k8.der"
                  " && chmod 600 k.pem k1.pem k.pvk k8.der");
    }
    std::string at(const char* name) const { return scratch.path() + "/" + name; }
};

TEST_F(KeyFiles, EveryFormGivesOpensslsRsaPrivateKey) {
    // Key sizes from 1024 to 4096 bits and a public exponent of 3 vary the integer lengths inside
    // each form.
    const char* const kKeys[] = {
        "-pkeyopt rsa_keygen_bits:1024",
        "-pkeyopt rsa_keygen_bits:2048",
        "-pkeyopt rsa_keygen_bits:4096",
        "-pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_pubexp:3",
    };
    for (const char* key : kKeys) {
        makeForms(key);
        const std::string expected = readBytes(at("k.der"));
        ASSERT_FALSE(expected.empty()) << key;
        // Both PEM forms are read: k.pem holds PKCS#8 and k1.pem the traditional form.
        for (const char* form : {"k.pvk", "k8.der", "k.pem", "k1.pem"}) {
            RecordingLog log;
            DataBuffer der;
            EXPECT_TRUE(readKeyFile(at(form), der, log)) << key << " " << form << "\n" << log.lines;
            EXPECT_EQ(keyBytes(der), expected) << key << " " << form;
        }
    }
}

TEST_F(KeyFiles, UnsafeOrDamagedKeysAreRefused) {
    makeForms("-pkeyopt rsa_keygen_bits:1024");
    // The good PVK is the base of three damaged copies, each made by editing or cutting its bytes.
    const std::string pvk = readBytes(at("k.pvk"));
    std::string grown = pvk;
    grown[24 + 12] = char(0x10);   // bit length 1024 -> 4096 (little-endian 0x1000), beyond the blob
    grown[24 + 13] = char(0x10);
    std::string wrongType = pvk;
    wrongType[24] = 6;             // a public key blob
    scratch.write("truncated.pvk", pvk.substr(0, pvk.size() - 1));
    scratch.write("grown.pvk", grown);
    scratch.write("public.pvk", wrongType);
    // Adds the two encrypted PEM forms and two permission variants. Mode 644 lets everyone read
    // and 640 lets the group read. The damaged files get 600, so their permissions are not what
    // refuses them.
    inScratch("openssl pkcs8 -topk8 -in k.pem -passout pass:secret -out enc.pem"
              " && openssl rsa -in k.pem -aes128 -passout pass:secret -traditional -out enc1.pem"
              " && cp k.pvk open.pvk && chmod 644 open.pvk && cp k.pvk group.pvk && chmod 640 group.pvk"
              " && chmod 600 truncated.pvk grown.pvk public.pvk enc.pem enc1.pem");
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"open.pvk", "Key file is readable by others than its owner."},
        {"group.pvk", "Key file is readable by others than its owner."},
        {"truncated.pvk", "PVK file is truncated."},
        {"grown.pvk", "RSA private key blob size does not match its bit length."},
        {"public.pvk", "Not an RSA private key blob."},
        {"enc.pem", "Encrypted key files are not read."},
        {"enc1.pem", "Encrypted key files are not read."},
        {"missing.key", "Failed to open file."},
    };
    // Every refusal must log its own reason and leave the output buffer empty.
    for (const auto& c : cases) {
        RecordingLog log;
        DataBuffer der;
        EXPECT_FALSE(readKeyFile(at(c.file), der, log)) << c.file;
        EXPECT_TRUE(log.has("error: " + std::string(c.reason))) << c.file << "\n" << log.lines;
        EXPECT_EQ(der.getSize(), 0u) << c.file;
    }
}

// The last extension of the file name becomes .key, or .key is appended when the name has none. A
// dot in the folder name does not count.
TEST(KeyFilePath, IsTheCertificatesNameWithKey) {
    EXPECT_EQ(keyFilePathFor("/s/MY/ana.pem"), "/s/MY/ana.key");
    EXPECT_EQ(keyFilePathFor("/s/MY/ana.b.cer"), "/s/MY/ana.b.key");
    EXPECT_EQ(keyFilePathFor("/s/my.d/ana"), "/s/my.d/ana.key");
}

}  // namespace
