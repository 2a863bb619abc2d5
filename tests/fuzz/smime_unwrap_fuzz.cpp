// Hostile S/MIME: the input's first byte picks how its DER (the rest) is wrapped, as
// enveloped or signed data, a detached signature, or layers nested inside each other;
// with its low bit set the input is MIME text of its own. Loading with unwrapping must
// never read outside a buffer and must end within its bounded passes.
#include <cstdint>
#include <memory>
#include <string>

#include "email/message/Email2.h"
#include "email/message/EmailLoad.h"
#include "foundation/ContentCoding.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "pki/crypt/CryptoSettings2.h"
#include "pki/store/StorePlaces.h"
#include "pki/store/SystemCerts.h"

namespace {

const char* const kLayers[] = {
    "application/pkcs7-mime; smime-type=enveloped-data; name=\"smime.p7m\"",
    "application/x-pkcs7-mime; smime-type=signed-data; name=\"smime.p7m\"",
    "application/pkcs7-mime; name=\"report.pdf.p7m\"",
    "application/pkcs7-mime; smime-type=enveloped-data; name=\"a\\\"b\r\n c.txt.p7m\"",
};

std::string base64(const uint8_t* data, size_t size) {
    StringBuffer out;
    ContentCoding::encodeBase64NoCrLf(data, uint32_t(size), out);
    return std::string(out.getString(), out.getSize());
}

std::string wrap(uint8_t shape, const uint8_t* der, size_t size) {
    const std::string body = base64(der, size);
    const std::string leaf = "Content-Type: " + std::string(kLayers[(shape >> 1) % 4]) +
                             "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body + "\r\n";
    switch ((shape >> 3) % 4) {
    case 0:
        return "X-Mailer: " + std::string(shape & 0x40 ? "GroupWise" : "x") + "\r\n" + leaf;
    case 1:   // a detached signature over a part that is itself a layer
        return "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=\"b\"\r\n\r\n"
               "--b\r\n" + leaf + "--b\r\nContent-Type: application/pkcs7-signature\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + body + "\r\n--b--\r\n";
    case 2:   // sibling layers
        return "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n" + leaf + "--m\r\n" + leaf + "--m--\r\n";
    default:   // the signature first
        return "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=\"b\"\r\n\r\n"
               "--b\r\nContent-Type: application/pkcs7-signature\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
               body + "\r\n--b\r\n" + leaf + "--b--\r\n";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool isolated = [] {
        StorePlaces::setDataHome("/nonexistent/plandora-fuzz");
        StorePlaces::setDataDirs("/nonexistent/plandora-fuzz");
        StorePlaces::setCaBundle("/nonexistent/plandora-fuzz.crt");
        return true;
    }();
    (void)isolated;
    if (size == 0) return 0;
    const std::string mime = (data[0] & 1) ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                           : wrap(data[0], data + 1, size - 1);
    LogNull log;
    StringBuffer text;
    text.appendN(mime.data(), uint32_t(mime.size()));
    CryptoSettings2 settings;
    SystemCertsHolder certs;
    std::unique_ptr<Email2> email(createFromMimeText(text, true, true, settings, certs.getSystemCerts(), log, false));
    return 0;
}
