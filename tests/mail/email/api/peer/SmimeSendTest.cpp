// An e-mail marked to be signed and encrypted goes out as OpenSSL expects it: Bob's key
// decrypts it, and what comes out is opaque signed data that verifies to the letter.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "email/api/ClsEmail.h"
#include "email/api/ClsMailMan.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "peers/PeerProcess.h"
#include "pki/store/StorePlaces.h"

namespace {


TEST(SmimeSend, SignedAndEncryptedMessageDecryptsThenVerifiesInOpenssl) {
    ScratchFolder pki;
    // Every peer command starts with this prefix, so relative names such as ca.pem, bob.key and
    // inner.eml resolve inside the scratch folder.
    const std::string dir = "cd '" + pki.path() + "' && ";
    // Builds a throwaway CA and two certificates signed by it. Each certificate carries an email
    // subjectAltName, so the mail addresses can be matched to certificates. The sender's
    // certificate and key go under MY, and the recipient's certificate goes under ADDRESSBOOK.
    // stderr is discarded, so a failure here shows only through the check below.
    runPeer(dir +
            "{ openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj '/CN=Send CA' -days 30"
            " -addext basicConstraints=critical,CA:TRUE -out ca.pem"
            " && for who in alice bob; do openssl req -newkey rsa:2048 -nodes -keyout $who.key"
            " -subj /CN=$who/emailAddress=$who@example.org -out $who.csr"
            " && printf \"subjectAltName=email:$who@example.org\\n\" > $who.ext"
            " && openssl x509 -req -in $who.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile $who.ext"
            " -out $who.pem || exit 1; done"
            " && mkdir -p home/plandora/certs/MY home/plandora/certs/ADDRESSBOOK"
            " && cp alice.pem alice.key home/plandora/certs/MY/ && chmod 600 home/plandora/certs/MY/alice.key"
            " && cp bob.pem home/plandora/certs/ADDRESSBOOK/; } 2>/dev/null");
    // If openssl failed, bob.pem is absent and cat prints nothing; stopping here keeps the later
    // checks from reporting a rendering fault instead.
    ASSERT_FALSE(runPeer("cat '" + pki.path() + "/bob.pem'").empty());
    // Only the scratch home is searched for certificates. The data dirs and CA bundle point at
    // paths the commands never create.
    StorePlaces::setDataHome(pki.path() + "/home");
    StorePlaces::setDataDirs(pki.path() + "/none");
    StorePlaces::setCaBundle(pki.path() + "/none.crt");

    std::unique_ptr<ClsMailMan> mailman(ClsMailMan::createNewObject());
    std::unique_ptr<ClsEmail> email(ClsEmail::createNew());
    XString from, name, to, subject, body;
    from.setFromUtf8("alice@example.org");
    name.setFromUtf8("Bob");
    to.setFromUtf8("bob@example.org");
    subject.setFromUtf8("Contract");
    body.setFromUtf8("The signed contract is ready.");
    email->setFromAddress(from);
    email->AddTo(name, to);
    email->Subject(subject);
    email->Body(body);
    email->setSendSigned(true);
    email->setSendEncrypted(true);
    email->smimeHashAlg = 7;   // SHA-256
    LogBase log;
    StringBuffer mime;
    // One render both signs with the MY key and encrypts to the ADDRESSBOOK certificate. It must
    // succeed, because this output is the one handed to openssl below.
    ASSERT_TRUE(mailman->renderToMime(*email, mime, log));

    // Provider settings of the mail manager's own take the place of the e-mail's: a GOST
    // provider sends the encryption through the system's crypto service.
    mailman->smimeSettings.providerName.setString("Crypto-Pro GOST R 34.10-2012 Cryptographic Service Provider");
    // With signing off, only encryption is requested. The return value is ignored and the error
    // XML is checked instead.
    email->setSendSigned(false);
    Logger gostLog;
    StringBuffer gostMime, gostXml;
    mailman->renderToMime(*email, gostMime, gostLog);
    gostLog.getErrorXml(gostXml);
    EXPECT_NE(std::string(gostXml.getString()).find("Must use MS Crypto API for encryption..."), std::string::npos)
        << gostXml.getString();
    // The store paths are reset before the checks that may fail, so later tests never search the
    // scratch folder.
    StorePlaces::setDataHome("");
    StorePlaces::setDataDirs("");
    StorePlaces::setCaBundle("");

    // The first rendering is written with its exact size, so no byte after an embedded zero is
    // lost.
    pki.write("sent.eml", std::string(mime.getString(), mime.getSize()));
    // Both providers are loaded so that any content cipher openssl knows can be decrypted. Because
    // of the && cat, opened is empty when decryption fails.
    const std::string opened = runPeer(dir +
                                       "openssl cms -decrypt -in sent.eml -recip bob.pem -inkey bob.key -out inner.eml"
                                       " -provider legacy -provider default 2>/dev/null && cat inner.eml");
    // The decrypted layer must itself be opaque signed data, which shows the message was signed
    // before it was encrypted.
    EXPECT_NE(opened.find("smime-type=\"signed-data\""), std::string::npos) << opened;
    // openssl prints the signed content only when the signature and the chain to ca.pem verify, so
    // the body text found below proves both.
    const std::string verified =
        runPeer(dir + "openssl cms -verify -in inner.eml -CAfile ca.pem 2>/dev/null");
    EXPECT_NE(verified.find("The signed contract is ready."), std::string::npos) << verified;
    EXPECT_EQ(std::string(mime.getString()).find("contract is ready"), std::string::npos);   // never in the clear
}

}  // namespace
