// OpenSSL 3 (openssl cms / smime) judges the S/MIME messages we make, and makes the ones
// we unwrap; Python's email parser tells what a mail client sees of their structure.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "email/message/Email2.h"
#include "email/message/EmailLoad.h"
#include "email/message/EmailRender.h"
#include "email/message/PartKinds.h"
#include "email/message/SmimeCreate.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "mail/pki/pkcs7/Pkcs7TestSupport.h"
#include "peers/PeerProcess.h"
#include "pki/crypt/CryptoSettings2.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/Certificate.h"
#include "pki/x509/SigningOptions.h"

namespace {

// Checks our S/MIME code against outside programs. Messages we sign or encrypt are rendered and
// passed to the openssl command line, which must verify or decrypt them, and to Python's email
// parser, which prints the top-level type and parameters. Messages openssl makes are read back
// through createFromMimeText, and the verdicts, counts and log lines of the resulting Email2 are
// checked. A shared Pki builds one CA with three users, once per process, and each test's SetUp
// copies Alice's and Bob's files into that test's stores. kLegacy is added to openssl decrypt
// calls so the legacy provider's ciphers, such as RC2, load next to the default ones.
constexpr const char* kLegacy = " -provider legacy -provider default";

// Keeps every line, and counts how often a text was written.
class Log : public pkcs7_test::Log {
public:
    // Each search restarts one character after the previous match, so overlapping matches count
    // too: "aa" in "aaa" counts 2.
    size_t count(const std::string& part) const {
        size_t n = 0;
        for (size_t at = lines.find(part); at != std::string::npos; at = lines.find(part, at + 1)) ++n;
        return n;
    }
};

// A CA, and under it Alice (our signer), Bob (our recipient, whose key we hold) and
// Dave (a recipient whose key we do not hold). Each test's own MY store holds Alice and
// Bob with their keys; the other stores are empty.
class Pki {
public:
    // Built on first use and then shared by every test, so the keys and certificates are generated
    // only once per process.
    static Pki& get() {
        static Pki pki;
        return pki;
    }
    // Wraps the script in braces so the trailing 2>/dev/null drops the error output of every
    // command in it, then returns the peer's output, which callers read as its standard output.
    std::string sh(const std::string& script) const {
        return runPeer("cd '" + dir.path() + "' && { " + script + " ; } 2>/dev/null");
    }
    // With an empty name this gives the folder with a trailing slash, which callers use to glob
    // its *.pem and *.key files.
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
    // Set by the constructor; SetUp asserts it so no test runs on a half-built PKI.
    bool ok = false;

private:
    Pki() {
        // Builds the shell steps for one user: a fresh RSA key and request, an extension file with
        // an e-mail subjectAltName, signing and key-encipherment usage and a key identifier, then
        // a certificate from the CA with the given serial. The text starts with " && ", so it
        // chains after the step before it.
        const auto person = [](const std::string& name, const std::string& serial) {
            const std::string mail = name + "@example.org";
            return " && openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -subj '/CN=" + name +
                   "/emailAddress=" + mail + "' -out " + name + ".csr && printf 'subjectAltName=email:" + mail +
                   "\\nkeyUsage=digitalSignature,keyEncipherment\\nsubjectKeyIdentifier=hash\\n' > " + name + ".ext && openssl x509 -req -in " +
                   name + ".csr -CA ca.pem -CAkey ca.key -set_serial " + serial + " -days 30 -extfile " + name +
                   ".ext -out " + name + ".pem";
        };
        // The CA is made first because each person's step signs with ca.pem and ca.key. All steps
        // are joined by &&, so one failure stops the rest.
        sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj '/CN=Mail Test CA' -days 30"
           " -addext basicConstraints=critical,CA:TRUE -out ca.pem" +
           person("alice", "11") + person("bob", "12") + person("dave", "13"));
        // Dave's certificate is made last, so its presence shows the whole chain ran.
        ok = !sh("cat dave.pem").empty();
    }
    // Holds every certificate and key; sh runs inside it and path points into it.
    ScratchFolder dir;
};

// Copies exactly getSize() bytes, so zero bytes inside rendered content are kept.
std::string text(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Builds on IsolatedStores, whose per-test store folders, reached through userStore, SetUp fills
// from the shared PKI.
class Smime : public pkcs7_test::IsolatedStores {
protected:
    void SetUp() override {
        IsolatedStores::SetUp();
        // Stops before any copying when the shared PKI could not be built.
        ASSERT_TRUE(pki.ok);
        const std::string my = userStore("MY");
        // Only Alice and Bob go into MY, so we can sign as Alice and decrypt for Bob but never for
        // Dave. The keys are restricted to mode 600.
        pki.sh("cp alice.pem alice.key bob.pem bob.key '" + my + "' && chmod 600 '" + my + "'/*.key");
        pki.sh("cp ca.pem '" + userStore("ROOT") + "'");   // the CA is trusted
    }

    // Alice writes to Bob.
    std::unique_ptr<Email2> letter(const char* body = "Hola Bob,\r\nthe figures are attached.\r\n") {
        // A new message on each call, because creating a signed or encrypted message takes header
        // fields and parts out of the message it is given, as later checks show.
        std::unique_ptr<Email2> email(Email2::createNew());
        email->setFromFullAddress("Alice <alice@example.org>", log);
        // Kind 1 is the To recipient; kinds 2 and 3 appear later as ccAddr and bccAddr in the
        // lookup log.
        email->addRecipient(1, "Bob", "bob@example.org", log);
        email->setHeaderField("Subject", "Quarterly figures", log);
        DataBuffer bytes;
        bytes.append(body, uint32_t(strlen(body)));
        email->setBody(bytes, true, StringBuffer("text/plain"), nullptr, nullptr, log);
        return email;
    }
    // Renders the message as it goes out, leaving out header fields that start with TVX-.
    static std::string render(Email2& email) {
        StringBuffer out;
        Log quiet;
        assembleMimeBody(&email, &email, out, "TVX-", quiet, 0, false, false);
        return text(out);
    }
    // Differs from render only in its skip prefix and seventh argument. Its output is what openssl
    // must hand back after verifying or decrypting, so tests take it as the expected inner
    // content.
    static std::string content(Email2& email) {
        StringBuffer out;
        Log quiet;
        assembleMimeBody(&email, &email, out, nullptr, quiet, 0, true, false);
        return text(out);
    }
    // With the test's certificates, or those given.
    std::unique_ptr<Email2> unwrap(const std::string& mime, const char* provider = "", SystemCerts* known = nullptr) {
        StringBuffer sb;
        sb.appendN(mime.data(), uint32_t(mime.size()));
        CryptoSettings2 settings;
        settings.providerName.setString(provider);
        return std::unique_ptr<Email2>(
            createFromMimeText(sb, true, true, settings, known ? known : certs.getSystemCerts(), log, false));
    }
    // What openssl prints for the file, or "<failed>".
    std::string openssl(const std::string& args, const std::string& mime) {
        const std::string in = scratch.write("in.eml", mime);
        const std::string out = scratch.path() + "/out.bin";
        // echo runs only when openssl exits with success, so a missing OK means the verify or
        // decrypt failed. The content itself is read from out.bin.
        const std::string ok = pki.sh("openssl " + args + " -in '" + in + "' -out '" + out + "' && echo OK");
        if (ok.find("OK") == std::string::npos) return "<failed>";
        return runPeer("cat '" + out + "'");
    }
    // Python's view: the content type and the parameters that matter, one line.
    std::string pythonSees(const std::string& mime) {
        const std::string in = scratch.write("py.eml", mime);
        return runPeer("/usr/bin/python3 -c \"import email,sys;from email import policy;"
                       "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=policy.default);"
                       "print(m.get_content_type(),m.get_param('protocol'),m.get_param('micalg'),"
                       "m.get_param('smime-type'),len(m.defects),m['Subject'],m['To'])\" '" +
                       in + "'");
    }
    // openssl decrypt arguments for one user: the certificate selects the recipient entry and the
    // key opens it.
    std::string keyCertFor(const std::string& who) {
        return " -recip " + pki.path(who + ".pem") + " -inkey " + pki.path(who + ".key");
    }

    Pki& pki = Pki::get();
    // The certificate source passed to every create call, and to unwrap unless a case gives its
    // own.
    SystemCertsHolder certs;
    ClsCades cades;
    CryptoSettings2 settings;
    // Per-test folder for files handed to openssl and Python.
    ScratchFolder scratch;
    // Collects the library's log; tests clear it before a step whose messages they check.
    Log log;
};

// A multipart/signed message must verify in openssl against the CA and yield the first part's
// text. Python must see its protocol and micalg, and a one-letter change must make openssl refuse
// it.
TEST_F(Smime, OpensslVerifiesOurClearSignedMessageOverItsFirstPart) {
    auto email = letter();
    email->setHeaderField("X-Ticket", "4711", log);
    std::unique_ptr<Email2> signedEmail(
        createMultipartSigned(*email, true, true, cades, "smime.p7s", settings, certs.getSystemCerts(), log));
    ASSERT_TRUE(signedEmail) << log.lines;
    const std::string mime = render(*signedEmail);
    // -CAfile makes the CA the only anchor, so the check covers the certificate chain as well as
    // the signature.
    const std::string verified = openssl("cms -verify -CAfile " + pki.path("ca.pem"), mime);
    EXPECT_NE(verified.find("the figures are attached."), std::string::npos) << mime;
    // micalg reads sha1 because no digest was set on this letter; the opaque test sets sha256 and
    // sees that instead.
    EXPECT_EQ(pythonSees(mime),
              "multipart/signed application/pkcs7-signature sha1 None 0 Quarterly figures Bob <bob@example.org>\n");
    // One changed byte in the signed part, and openssl refuses it too.
    std::string tampered = mime;
    // Replaces the seven bytes "figures" with "Figures" inside the signed first part; only the
    // case of one letter differs.
    tampered.replace(tampered.find("figures are"), 7, "Figures");
    EXPECT_EQ(openssl("cms -verify -CAfile " + pki.path("ca.pem"), tampered), "<failed>");
}

// The opaque form carries the content inside the signed-data, so openssl's verify output must
// equal the letter's content byte for byte.
TEST_F(Smime, OpensslVerifiesOurOpaqueSignatureAndGetsTheContent) {
    auto email = letter();
    email->setMicalg("sha256");
    // Rendered before signing. -binary below stops openssl from translating line endings, so the
    // two can be compared exactly.
    const std::string expected = content(*email);
    std::unique_ptr<Email2> signedEmail(
        createSignedData(*email, true, true, cades, "smime.p7m", settings, certs.getSystemCerts(), log));
    ASSERT_TRUE(signedEmail) << log.lines;
    const std::string mime = render(*signedEmail);
    EXPECT_EQ(openssl("cms -verify -binary -CAfile " + pki.path("ca.pem"), mime), expected);
    EXPECT_EQ(pythonSees(mime),
              "application/pkcs7-mime None sha256 signed-data 0 Quarterly figures Bob <bob@example.org>\n");
}

// One encryption choice for createPkcs7Mime: the algorithm number and key length it takes, with a
// label for failure messages.
struct CipherCase {
    const char* what;
    int32_t algorithmId;
    int32_t keyLength;
};
constexpr CipherCase kCiphers[] = {
    {"RC2-128, the default", 8, 128}, {"AES-128", 2, 128}, {"AES-256", 2, 256}, {"3DES", 7, 192}};

// Each cipher's envelope must decrypt in openssl with Bob's key to exactly the letter's content,
// and Python must see enveloped-data with no micalg.
TEST_F(Smime, OpensslDecryptsOurEnvelopeWithEveryCipher) {
    for (const CipherCase& c : kCiphers) {
        auto email = letter();
        const std::string expected = content(*email);
        std::unique_ptr<Email2> encrypted(
            createPkcs7Mime(*email, c.algorithmId, c.keyLength, "smime.p7m", settings, certs.getSystemCerts(), log));
        ASSERT_TRUE(encrypted) << c.what << log.lines;
        const std::string mime = render(*encrypted);
        // The legacy provider is loaded on every row so the RC2 row decrypts too. The default
        // provider must be named again, because naming any provider in OpenSSL 3 stops the default
        // from loading implicitly.
        EXPECT_EQ(openssl("cms -decrypt -binary" + keyCertFor("bob") + kLegacy, mime), expected) << c.what;
        EXPECT_EQ(pythonSees(mime),
                  "application/pkcs7-mime None None enveloped-data 0 Quarterly figures Bob <bob@example.org>\n")
            << c.what;
    }
}

// A message as another client might send it, made by a shell script, with the layer counts and
// certificate counts expected after unwrapping.
struct OpensslMadeCase {
    const char* what;
    const char* script;   // writes msg.eml from body.txt
    // How many signing and encryption layers the unwrapped message must report.
    int32_t numSigned, numEncrypted;
    // Expected sizes of signerCerts and decryptCerts: one per signature and one per envelope in
    // these rows.
    size_t signerCerts, decryptCerts;
};

// body.txt is a MIME entity; the scripts wrap it the ways other clients do.
const OpensslMadeCase kOpensslMade[] = {
    {"detached, SHA-1", "openssl smime -sign -md sha1 -in body.txt -signer alice.pem -inkey alice.key -out msg.eml",
     1, 0, 1, 0},
    {"detached, SHA-256",
     "openssl smime -sign -md sha256 -in body.txt -signer alice.pem -inkey alice.key -out msg.eml", 1, 0, 1, 0},
    {"opaque", "openssl smime -sign -nodetach -in body.txt -signer alice.pem -inkey alice.key -out msg.eml", 1, 0, 1,
     0},
    {"RC2", "openssl cms -encrypt -rc2-128 -provider legacy -provider default -in body.txt -out msg.eml bob.pem", 0, 1, 0,
     1},
    {"AES-256", "openssl cms -encrypt -aes256 -in body.txt -out msg.eml bob.pem", 0, 1, 0, 1},
    {"signed then encrypted",
     "openssl smime -sign -in body.txt -signer alice.pem -inkey alice.key -out s.eml && "
     "openssl cms -encrypt -aes256 -in s.eml -out msg.eml bob.pem",
     1, 1, 1, 1},
    {"encrypted then signed",
     "openssl cms -encrypt -aes256 -in body.txt -out e.eml bob.pem && "
     "openssl smime -sign -in e.eml -signer alice.pem -inkey alice.key -out msg.eml",
     1, 1, 1, 1},
};

// Each script's output gets From, To and Subject prepended and is then unwrapped. It must come out
// as the plain-text body, with every verdict true and the counts from its row.
TEST_F(Smime, UnwrapsWhatOpensslMakes) {
    const std::string body = "Content-Type: text/plain; charset=utf-8\r\n\r\nMeet at 10, room 4.\r\n";
    scratch.write("body.txt", body);
    for (const OpensslMadeCase& c : kOpensslMade) {
        // The scripts name the PKI files without a path, so fresh copies go into the scratch
        // folder. Removing msg.eml first keeps an earlier case's output from passing when a script
        // fails.
        runPeer("cd '" + scratch.path() + "' && rm -f msg.eml && cp '" + pki.path("") + "'*.pem '" + pki.path("") + "'*.key . && { " +
                c.script + " ; } 2>/dev/null");
        const std::string mime = runPeer("cat '" + scratch.path() + "/msg.eml'");
        ASSERT_FALSE(mime.empty()) << c.what;
        // Cleared so the log checks below see only this case's messages.
        log.lines.clear();
        // openssl's output begins with its own MIME header; the prepended fields make a full
        // message whose Subject must survive unwrapping.
        auto email = unwrap("From: alice@example.org\r\nTo: bob@example.org\r\nSubject: Meeting\r\n" + mime);
        ASSERT_TRUE(email) << c.what;
        EXPECT_TRUE(email->receivedSecure()) << c.what;
        EXPECT_TRUE(email->signaturesValid()) << c.what << log.lines;
        EXPECT_TRUE(email->decryptedAll()) << c.what << log.lines;
        EXPECT_EQ(email->numPartsSigned(), c.numSigned) << c.what;
        EXPECT_EQ(email->numPartsEncrypted(), c.numEncrypted) << c.what;
        EXPECT_EQ(size_t(email->signerCerts().getSize()), c.signerCerts) << c.what;
        EXPECT_EQ(size_t(email->decryptCerts().getSize()), c.decryptCerts) << c.what;
        // After unwrapping, the top-level type is the inner body's, for the nested rows as well.
        EXPECT_TRUE(email->contentTypeEquals("text/plain")) << c.what << render(*email);
        EXPECT_NE(render(*email).find("Meet at 10, room 4."), std::string::npos) << c.what;
        EXPECT_NE(render(*email).find("Subject: Meeting"), std::string::npos) << c.what;
        if (c.numSigned) {
            EXPECT_TRUE(log.has("All signatures are valid")) << c.what;
        }
        if (c.numEncrypted) {
            EXPECT_TRUE(log.has("All data successfully decrypted")) << c.what;
        }
    }
}

// Who signed decides whether a message is verified. openssl judges: "cms -verify
// -noverify" whether the signature is intact, and with the user's ROOT folder as the
// only anchors whether the signer is trusted. Our verdicts tell the two apart, and the
// log says why a signer is not trusted.
TEST_F(Smime, OnlySignersThatChainToTheRootStoreAreTrusted) {
    struct TrustCase {
        const char* what;
        std::string script;   // writes msg.eml from body.txt in a copy of the PKI folder
        // When false, the CA is removed from the user's ROOT store for this case only, and openssl
        // is given no anchors.
        bool caInRoot;
        const char* reason;   // why the signer is not trusted; null when trusted or broken
    };
    // Each row appends its signer options. Without -nodetach, cms -sign writes a detached
    // multipart/signed message.
    const std::string sign = "openssl cms -sign -md sha256 -in body.txt ";
    // Writes old.pem and old.key: a CA-signed certificate named alice whose validity period has
    // already ended, made with Python's cryptography package.
    const std::string expired =
        "/usr/bin/python3 -c \"\n"
        "import datetime as d\n"
        "from cryptography import x509\n"
        "from cryptography.hazmat.primitives import hashes, serialization as s\n"
        "from cryptography.hazmat.primitives.asymmetric import rsa\n"
        "ca = x509.load_pem_x509_certificate(open('ca.pem','rb').read())\n"
        "cak = s.load_pem_private_key(open('ca.key','rb').read(), None)\n"
        "k = rsa.generate_private_key(public_exponent=65537, key_size=2048)\n"
        "n = x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, 'alice')])\n"
        "c = (x509.CertificateBuilder().subject_name(n).issuer_name(ca.subject).public_key(k.public_key())"
        ".serial_number(77).not_valid_before(d.datetime(2020,1,1)).not_valid_after(d.datetime(2020,12,31))"
        ".sign(cak, hashes.SHA256()))\n"
        "open('old.pem','wb').write(c.public_bytes(s.Encoding.PEM))\n"
        "open('old.key','wb').write(k.private_bytes(s.Encoding.PEM, s.PrivateFormat.TraditionalOpenSSL, s.NoEncryption()))\n"
        "\" && ";
    // A self-signed certificate with Alice's name and address but a key of its own, so it chains
    // to no trusted root.
    const std::string impostor =
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout fake.key -subj '/CN=alice/emailAddress=alice@example.org'"
        " -addext subjectAltName=email:alice@example.org -days 30 -out fake.pem && ";
    // Flips the lowest bit of the DER file's last byte, then wraps its base64 under an opaque
    // signed-data header. The row expects only what openssl decides.
    const std::string flipLastByte =
        " && /usr/bin/python3 -c \"b=bytearray(open('m.der','rb').read()); b[-1]^=1; open('m.der','wb').write(b)\""
        " && { printf 'Content-Type: application/pkcs7-mime; smime-type=signed-data; name=smime.p7m\\r\\n"
        "Content-Transfer-Encoding: base64\\r\\n\\r\\n'; base64 m.der; } > msg.eml";
    const TrustCase cases[] = {
        {"a trusted CA's user", (sign + "-signer alice.pem -inkey alice.key -out msg.eml"), true, nullptr},
        {"named by key identifier", (sign + "-keyid -signer alice.pem -inkey alice.key -out msg.eml"), true,
         nullptr},
        {"opaque, by key identifier", (sign + "-nodetach -keyid -signer alice.pem -inkey alice.key -out msg.eml"),
         true, nullptr},
        {"a self-signed impostor", (impostor + sign + "-signer fake.pem -inkey fake.key -out msg.eml"), true,
         "unknown root"},
        // One certificate set holds both certificates named alice (their order is the
        // DER order of the set, so one of these two rows has the other one first).
        {"the genuine signer beside an impostor",
         (impostor + sign + "-certfile fake.pem -signer alice.pem -inkey alice.key -out msg.eml"), true, nullptr},
        {"an impostor beside the genuine signer",
         (impostor + sign + "-certfile alice.pem -signer fake.pem -inkey fake.key -out msg.eml"), true,
         "unknown root"},
        {"the CA removed from ROOT", (sign + "-signer alice.pem -inkey alice.key -out msg.eml"), false,
         "unknown root"},
        {"an expired certificate", (expired + sign + "-signer old.pem -inkey old.key -out msg.eml"), true,
         "expired"},
        {"two signers, the second broken",
         (sign + "-nodetach -binary -outform DER -signer alice.pem -inkey alice.key -signer bob.pem -inkey bob.key"
                 " -out m.der" + flipLastByte),
         true, nullptr},
    };
    const std::string body = "Content-Type: text/plain\r\n\r\nThe invoice is paid.\r\n";
    for (const TrustCase& c : cases) {
        // Labels every failure below with the case name.
        SCOPED_TRACE(c.what);
        const std::string dir = "cd '" + scratch.path() + "' && ";
        // Removes the previous case's messages and copies the PKI files in, so the scripts and the
        // relative ca.pem resolve. Impostor and expired files are made again by each script that
        // uses them.
        runPeer(dir + "rm -f *.eml *.der && cp '" + pki.path("") + "'*.pem '" + pki.path("") + "'*.key .");
        scratch.write("body.txt", body);
        runPeer(dir + "{ " + c.script + " ; } 2>/dev/null");
        const std::string mime = runPeer("cat '" + scratch.path() + "/msg.eml'");
        ASSERT_FALSE(mime.empty());
        // Our unwrap takes its anchors from the user's ROOT store, so without ca.pem Alice is
        // untrusted for this case. The file is copied back at the end of the iteration.
        if (!c.caInRoot) runPeer("rm -f '" + userStore("ROOT") + "/ca.pem'");
        // With the CA removed, openssl is also denied its default anchor file, folder and store,
        // so neither side falls back on system roots.
        const std::string anchors = c.caInRoot ? " -CAfile ca.pem" : " -no-CAfile -no-CApath -no-CAstore";
        // True only when openssl exits with success. -purpose any keeps key usage from deciding
        // the result, and the content is discarded.
        const auto opensslSays = [&](const std::string& options) {
            return runPeer(dir + "openssl cms -verify -purpose any -in msg.eml -out /dev/null" + options +
                           " >/dev/null 2>&1 && echo OK") == "OK\n";
        };
        // -noverify skips the chain check, so intact reflects the signature alone; trusted also
        // requires a chain to the chosen anchors.
        const bool intact = opensslSays(" -noverify"), trusted = opensslSays(anchors);

        log.lines.clear();
        SystemCertsHolder fresh;   // the certificates a previous case's message brought are not known
        auto email = unwrap("From: alice@example.org\r\nSubject: Invoice\r\n" + mime, "", fresh.getSystemCerts());
        ASSERT_TRUE(email);
        EXPECT_EQ(email->signaturesIntact(), intact) << log.lines;
        EXPECT_EQ(email->signaturesValid(), trusted) << log.lines;
        // Rows with a reason must be exactly those openssl finds intact but untrusted; rows
        // without one are trusted or broken.
        EXPECT_EQ(c.reason == nullptr, trusted || !intact) << "the table agrees with openssl";
        if (c.reason) {
            EXPECT_TRUE(log.has(c.reason)) << log.lines;
        }
        if (intact && !trusted) {
            EXPECT_TRUE(log.has("All signatures are intact, but not every signer is trusted"));
        }
        // An intact but untrusted signature still shows the content.
        if (intact) {
            EXPECT_NE(render(*email).find("The invoice is paid."), std::string::npos) << "the content is shown";
        }
        if (!c.caInRoot) runPeer("cp '" + pki.path("ca.pem") + "' '" + userStore("ROOT") + "'");
    }
}

// Our opaque signature inside our own envelope (algorithm 8 at 128 bits, the table's RC2-128 row)
// must come back in one unwrap as the letter, with both layers counted and one certificate for
// each.
TEST_F(Smime, OurSignedAndEncryptedMessageUnwrapsToTheLetter) {
    auto email = letter();
    std::unique_ptr<Email2> signedEmail(
        createSignedData(*email, true, true, cades, "smime.p7m", settings, certs.getSystemCerts(), log));
    ASSERT_TRUE(signedEmail) << log.lines;
    std::unique_ptr<Email2> sealed(
        createPkcs7Mime(*signedEmail, 8, 128, "smime.p7m", settings, certs.getSystemCerts(), log));
    ASSERT_TRUE(sealed) << log.lines;
    log.lines.clear();
    auto received = unwrap(render(*sealed));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->numPartsEncrypted(), 1);
    EXPECT_EQ(received->numPartsSigned(), 1);   // the signature inside, in the same unwrapping step
    EXPECT_TRUE(received->signaturesValid() && received->decryptedAll()) << log.lines;
    EXPECT_EQ(received->signerCerts().getSize(), 1);
    EXPECT_EQ(received->decryptCerts().getSize(), 1);
    EXPECT_TRUE(log.has("A signed and encrypted email was received"));
    EXPECT_TRUE(received->contentTypeEquals("text/plain"));
    EXPECT_NE(render(*received).find("the figures are attached."), std::string::npos);
}

TEST_F(Smime, FailuresAreNeverReportedAsValid) {
    const std::string body = "Content-Type: text/plain\r\n\r\nPay 100 EUR.\r\n";
    scratch.write("body.txt", body);
    const std::string dir = "cd '" + scratch.path() + "' && ";
    // A detached openssl signature. Each block below changes it in one way or builds on the same
    // body.
    runPeer(dir + "openssl smime -sign -in body.txt -signer '" + pki.path("alice.pem") + "' -inkey '" +
            pki.path("alice.key") + "' -out signed.eml 2>/dev/null");
    std::string signedMime = runPeer("cat '" + scratch.path() + "/signed.eml'");
    ASSERT_FALSE(signedMime.empty());

    {   // a GOST provider verifies only through a CryptoAPI that is not here: not valid
        // Only the provider name differs from a good unwrap, so the failure comes from that
        // choice.
        auto email = unwrap(signedMime, "Crypto-Pro GOST R 34.10-2001");
        ASSERT_TRUE(email);
        EXPECT_FALSE(email->signaturesValid());
        EXPECT_TRUE(log.has("CryptoAPI is not available on this platform.")) << log.lines;
        log.lines.clear();
    }
    {   // one changed byte in the signed content
        std::string tampered = signedMime;
        // Changes "Pay 100" to "Pay 900" inside the signed part; the signature part is untouched.
        tampered.replace(tampered.find("Pay 100"), 7, "Pay 900");
        auto email = unwrap(tampered);
        ASSERT_TRUE(email);
        EXPECT_FALSE(email->signaturesValid());
        // Still counted as signed, so a failed check is not reported as the absence of a
        // signature.
        EXPECT_EQ(email->numPartsSigned(), 1);
        EXPECT_TRUE(log.has("error: Failed to verify detached digital signature"));
        EXPECT_TRUE(log.has("error: Not all signatures were valid"));
        EXPECT_FALSE(log.has("All signatures are valid"));
    }
    {   // a recipient whose key we do not hold
        log.lines.clear();
        // Encrypted only to Dave, whose key is not in MY.
        runPeer(dir + "openssl cms -encrypt -aes256 -in body.txt -out dave.eml '" + pki.path("dave.pem") +
                "' 2>/dev/null");
        auto email = unwrap(runPeer("cat '" + scratch.path() + "/dave.eml'"));
        ASSERT_TRUE(email);
        EXPECT_FALSE(email->decryptedAll());
        EXPECT_EQ(email->numPartsEncrypted(), 1);
        EXPECT_TRUE(log.has("error: Failed to unenvelope message"));
        EXPECT_TRUE(log.has("error: Not all data was decrypted"));
        // When decryption fails the part is not replaced, so it keeps its envelope type.
        EXPECT_TRUE(email->contentTypeEquals("application/pkcs7-mime"));
    }
    {   // two encrypted siblings, only the second for us: not everything was decrypted
        log.lines.clear();
        runPeer(dir + "openssl cms -encrypt -aes256 -in body.txt -out bob.eml '" + pki.path("bob.pem") + "' 2>/dev/null");
        // Keeps each file from its Content-Type line onward, dropping the top-level lines before
        // it, so the file can serve as a body part.
        const auto part = [&](const std::string& file) {
            const std::string mime = runPeer("cat '" + scratch.path() + "/" + file + "'");
            return mime.substr(mime.find("Content-Type:"));
        };
        // Dave's part comes first and Bob's second.
        auto email = unwrap("Content-Type: multipart/mixed; boundary=\"s\"\r\n\r\n--s\r\n" + part("dave.eml") +
                            "\r\n--s\r\n" + part("bob.eml") + "\r\n--s--\r\n");
        ASSERT_TRUE(email);
        EXPECT_FALSE(email->decryptedAll());
        EXPECT_EQ(email->numPartsEncrypted(), 2);
        // Bob's part is decrypted in place to text/plain while Dave's stays encrypted. Both count
        // as encrypted, and one failure makes decryptedAll false.
        ASSERT_EQ(email->getNumParts(), 2);
        EXPECT_TRUE(email->getPart(1)->contentTypeEquals("text/plain")) << render(*email);
    }
    {   // a third part: nothing can be checked, so nothing is valid, and it is counted once
        log.lines.clear();
        // Adding 10 skips the ten characters of boundary=" to reach the boundary value, which is
        // read up to the closing quote.
        const size_t boundaryAt = signedMime.find("boundary=\"") + 10;
        const std::string boundary = signedMime.substr(boundaryAt, signedMime.find('"', boundaryAt) - boundaryAt);
        std::string threeParts = signedMime;
        const size_t end = threeParts.find("--" + boundary + "--");
        // Inserts a plain part just before the closing delimiter, giving three parts where
        // multipart/signed needs two.
        threeParts.insert(end, "--" + boundary + "\r\nContent-Type: text/plain\r\n\r\nextra\r\n");
        auto email = unwrap(threeParts);
        ASSERT_TRUE(email);
        EXPECT_FALSE(email->signaturesValid());
        EXPECT_EQ(email->numPartsSigned(), 1);
        // count finds every occurrence, so a second report for the same part would show as 2.
        EXPECT_EQ(log.count("unwrap multipart/signed: number of parts is not equal to 2"), 1u);
        EXPECT_TRUE(email->contentTypeEquals("multipart/signed"));
    }
    {   // the signature part first: the content's exact bytes are not known, so it fails
        log.lines.clear();
        const size_t boundaryAt = signedMime.find("boundary=\"") + 10;
        const std::string line = "--" + signedMime.substr(boundaryAt, signedMime.find('"', boundaryAt) - boundaryAt);
        // first and second are the first two delimiter lines and last is the closing one. The
        // result keeps the preamble, then the span from second (the signature part), then the span
        // from first (the content), then the closing delimiter.
        const size_t first = signedMime.find(line), second = signedMime.find(line, first + 1);
        const size_t last = signedMime.find(line + "--");
        const std::string swapped = signedMime.substr(0, first) + signedMime.substr(second, last - second) +
                                    signedMime.substr(first, second - first) + signedMime.substr(last);
        auto email = unwrap(swapped);
        ASSERT_TRUE(email);
        EXPECT_FALSE(email->signaturesValid());
        EXPECT_TRUE(log.has("error: Failed to verify detached digital signature"));
        // The content part is still shown after the failed check.
        EXPECT_TRUE(email->contentTypeEquals("text/plain")) << render(*email);
    }
    {   // signed data without a signer (certificates only) proves nothing
        log.lines.clear();
        // A signed-data that holds only Alice's certificate and no signer, base64 encoded.
        const std::string certsOnly = runPeer("openssl crl2pkcs7 -nocrl -certfile '" + pki.path("alice.pem") +
                                              "' -outform DER | base64");
        auto email = unwrap("Content-Type: application/pkcs7-mime; smime-type=signed-data\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\n" + certsOnly);
        ASSERT_TRUE(email);
        // It is still received as secure, yet no signature is valid.
        EXPECT_TRUE(email->receivedSecure());
        EXPECT_FALSE(email->signaturesValid());
        EXPECT_TRUE(log.has("error: Failed to verify signature (Unwrap Signed Data)")) << log.lines;
        EXPECT_FALSE(log.has("All signatures are valid"));
    }
}

// One DER envelope around a small PDF is unwrapped under three name parameters. The .p7m suffix
// must come off, leaving the file name and the application/pdf type.
TEST_F(Smime, EnvelopedDocumentsAreNamedByTheirInnerExtension) {
    const std::string dir = "cd '" + scratch.path() + "' && ";
    scratch.write("report.pdf", "%PDF-1.4 tiny\n");
    // -binary keeps the PDF bytes unchanged; the DER output is base64 encoded separately so it can
    // go under any header.
    runPeer(dir + "openssl cms -encrypt -binary -aes256 -outform DER -in report.pdf -out report.der '" +
            pki.path("bob.pem") + "' 2>/dev/null");
    // -w 76 breaks the base64 into lines of 76 characters, the MIME line limit.
    const std::string base64 = runPeer(dir + "base64 -w 76 report.der");
    ASSERT_FALSE(base64.empty());
    struct NameCase {
        const char* param;      // the name parameter as the sender wrote it
        const char* filename;   // the attachment's file name after unwrapping
    };
    // The second row escapes a quote inside the quoted name. The third uses the RFC 2231
    // percent-encoded form, whose encoded CR LF must not start a header field.
    const NameCase names[] = {
        {"name=\"report.pdf.p7m\"", "report.pdf"},
        {"name=\"we\\\"ird.pdf.p7m\"", "we\"ird.pdf"},
        {"name*=utf-8''a%0D%0AX-Evil%3A%201.pdf.p7m", "aX-Evil: 1.pdf"},   // line breaks are dropped
    };
    for (const NameCase& c : names) {
        log.lines.clear();
        auto email = unwrap("From: a@example.org\r\nContent-Type: application/pkcs7-mime; smime-type=enveloped-data; " +
                            std::string(c.param) + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64);
        ASSERT_TRUE(email) << c.param;
        EXPECT_TRUE(email->decryptedAll()) << c.param << log.lines;
        EXPECT_TRUE(email->contentTypeEquals("application/pdf")) << c.param << render(*email);
        EXPECT_FALSE(email->hasHeaderField("X-Evil")) << c.param;
        EXPECT_EQ(text(email->filename()), c.filename) << c.param;
        // The decrypted body must be exactly the PDF's bytes, compared by length.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(email->bodyData().getData()), email->bodyData().getSize()),
                  "%PDF-1.4 tiny\n");
    }
}

TEST_F(Smime, CreationKeepsTheEnvelopeWhereClientsLookForIt) {
    {   // opaque: the envelope fields stay, the file name goes to the disposition only
        auto email = letter();
        email->setHeaderField("Message-ID", "<m1@example.org>", log);
        std::unique_ptr<Email2> result(
            createSignedData(*email, true, true, cades, "signed.p7m", settings, certs.getSystemCerts(), log));
        ASSERT_TRUE(result) << log.lines;
        const std::string mime = render(*result);
        // The "?=" endings show the display names were written as encoded words. The given file
        // name appears only as the disposition's filename, while the type's name stays smime.p7m.
        for (const char* kept : {"Subject: Quarterly figures", "Alice?= <alice@example.org>",
                                 "Bob?= <bob@example.org>", "Message-ID: <m1@example.org>",
                                 "filename=\"signed.p7m\"", "name=\"smime.p7m\"", "micalg=sha1"})
            EXPECT_NE(mime.find(kept), std::string::npos) << kept << "\n" << mime;
    }
    {   // clear-signed: the header split between the signed content and the outer part
        auto email = letter();
        // With a charset set the type carries a parameter, and the checks below show the signed
        // part then keeps the other fields as well.
        email->setCharsetByName("iso-8859-1", log);
        email->addRecipient(2, "Carol", "carol@example.org", log);
        email->setHeaderField("X-Ticket", "4711", log);
        email->setHeaderField("Received", "from relay by mx", log);
        std::unique_ptr<Email2> result(
            createMultipartSigned(*email, true, true, cades, "smime.p7s", settings, certs.getSystemCerts(), log));
        ASSERT_TRUE(result) << log.lines;
        const std::string mime = render(*result);
        // The first delimiter line after a blank line marks the start of the first part.
        const size_t firstPart = mime.find("\r\n\r\n--");
        const std::string outer = mime.substr(0, mime.find("\r\n\r\n"));
        // The signed part runs up to the first mention of smime.p7s, which is in the signature
        // part's header.
        const std::string signedPart = mime.substr(firstPart, mime.find("smime.p7s") - firstPart);
        EXPECT_NE(outer.find("X-Ticket: 4711"), std::string::npos) << outer;
        EXPECT_NE(signedPart.find("X-Ticket: 4711"), std::string::npos) << signedPart;
        // X-Ticket leaves the original message and shows up both outside and inside the signed
        // part.
        EXPECT_FALSE(email->hasHeaderField("X-Ticket"));
        EXPECT_EQ(outer.find("Received"), std::string::npos);
        EXPECT_NE(signedPart.find("Received: from relay by mx"), std::string::npos) << signedPart;
        // Envelope fields appear only in the outer header.
        for (const char* outside : {"Subject:", "From:", "To:", "Cc:", "Date:", "Message-ID:"}) {
            EXPECT_NE(outer.find(outside), std::string::npos) << outside;
            EXPECT_EQ(signedPart.find(outside), std::string::npos) << outside << signedPart;
        }
    }
    {   // a text/plain e-mail without parameters signs only its two content fields
        auto email = letter();
        email->setHeaderField("X-Ticket", "4711", log);
        std::unique_ptr<Email2> result(
            createMultipartSigned(*email, true, true, cades, "smime.p7s", settings, certs.getSystemCerts(), log));
        ASSERT_TRUE(result) << log.lines;
        const std::string mime = render(*result);
        const size_t firstPart = mime.find("\r\n\r\n--");
        // +4 steps past the blank line found at firstPart, so the slice ends at the signed part's
        // own blank line.
        const std::string signedHeader = mime.substr(firstPart, mime.find("\r\n\r\n", firstPart + 4) - firstPart);
        EXPECT_EQ(signedHeader.find("X-Ticket"), std::string::npos) << signedHeader;
        EXPECT_NE(signedHeader.find("Content-Type: text/plain"), std::string::npos) << signedHeader;
        EXPECT_NE(signedHeader.find("Content-Transfer-Encoding:"), std::string::npos) << signedHeader;
    }
    {   // three recipients, one without a certificate: all three looked up, no result
        log.lines.clear();
        auto email = letter();
        email->addRecipient(2, "Nobody", "nobody@example.org", log);
        email->addRecipient(3, "Alice", "alice@example.org", log);
        // Nobody has no certificate in any store, so no message is made.
        EXPECT_FALSE(createPkcs7Mime(*email, 8, 128, "smime.p7m", settings, certs.getSystemCerts(), log));
        // One lookup line per recipient shows the search did not stop at the first missing
        // certificate.
        for (const char* line : {"toAddr=bob@example.org", "ccAddr=nobody@example.org", "bccAddr=alice@example.org",
                                 "error: Failed to find one or more certificates for encryption"})
            EXPECT_TRUE(log.has(line)) << line << log.lines;
        EXPECT_EQ(log.count("NoCertificateFound="), 1u);
    }
    {   // explicit certificates win over the recipients' addresses
        log.lines.clear();
        auto email = letter();
        // Nobody has no certificate, so the message can only be made if the explicit list is used
        // instead of the addresses.
        email->addRecipient(1, "Nobody", "nobody@example.org", log);
        // DER bytes kept in a std::string, which holds the zero bytes DER contains.
        const std::string der = pki.sh("openssl x509 -in bob.pem -outform DER");
        email->encryptCerts().appendPtr(CertificateHolder::createFromDer(
            reinterpret_cast<const unsigned char*>(der.data()), uint32_t(der.size()), nullptr, log));
        std::unique_ptr<Email2> result(
            createPkcs7Mime(*email, 2, 256, "smime.p7m", settings, certs.getSystemCerts(), log));
        ASSERT_TRUE(result) << log.lines;
        EXPECT_TRUE(log.has("Using explicit certificates for encryption."));
        EXPECT_NE(openssl("cms -decrypt -binary" + keyCertFor("bob"), render(*result)).find("figures are attached"),
                  std::string::npos);
    }
}

// The signed part goes out as it was signed, also when the message is rendered again
// without skipping our internal fields (as copies of a message are).
TEST_F(Smime, AClearSignedMessageStaysValidHoweverItIsRenderedAgain) {
    auto email = letter();
    // Contains a 0xFF and a zero byte, so the attachment is binary; sizeof also counts the array's
    // closing zero.
    const char pdf[] = "%PDF-1.4 \xff\x00 binary";
    StringBuffer type;
    Email2* attachment = Email2::createAttachmentFromData("figures.pdf", "application/pdf", pdf, sizeof pdf, log);
    // A field with the internal prefix inside the part that gets signed.
    attachment->setHeaderField("TVX-Note", "internal", log);
    email->addAttachmentPart(attachment, type, log);
    std::unique_ptr<Email2> signedEmail(
        createMultipartSigned(*email, true, true, cades, "smime.p7s", settings, certs.getSystemCerts(), log));
    ASSERT_TRUE(signedEmail) << log.lines;
    // The signed part holds the e-mail's own tree, not a copy parsed back from its text.
    ASSERT_EQ(signedEmail->getNumParts(), 2);
    // The letter's own parts were moved under the signed part, leaving the original with none.
    EXPECT_EQ(getNumAttachments(signedEmail->getPart(0), log), 1);
    EXPECT_EQ(email->getNumParts(), 0);
    // Renders once with the prefix skipped and once with nothing skipped. TVX-Note must be absent
    // both times and openssl must verify both, which holds only if the signed bytes are reused
    // rather than rebuilt.
    for (const char* skipPrefix : {"TVX-", static_cast<const char*>(nullptr)}) {
        StringBuffer out;
        Log quiet;
        assembleMimeBody(signedEmail.get(), signedEmail.get(), out, skipPrefix, quiet, 0, false, false);
        const std::string mime = text(out);
        EXPECT_EQ(mime.find("TVX-Note"), std::string::npos) << mime;
        const std::string verified = openssl("cms -verify -CAfile " + pki.path("ca.pem"), mime);
        EXPECT_NE(verified.find("the figures are attached."), std::string::npos) << mime;
    }
}

}  // namespace
