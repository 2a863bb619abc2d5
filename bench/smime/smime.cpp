// A 5 MiB message (a short text and a 5 MiB attachment) clear-signed with SHA-256 and
// RSA-2048, and enveloped with AES-256; then each result unwrapped as a received message.
// OpenSSL's side does the same with CMS_sign/CMS_encrypt and SMIME_write_CMS over the
// same MIME content, and SMIME_read_CMS with CMS_verify/CMS_decrypt over our results.
//   bench_smime      the timings and their ratios (goal: ours <= 2 x)
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../RatioReporter.h"
#include "email/message/Email2.h"
#include "email/message/EmailLoad.h"
#include "email/message/EmailRender.h"
#include "email/message/SmimeCreate.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "pki/crypt/CryptoSettings2.h"
#include "pki/store/StorePlaces.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/SigningOptions.h"

namespace {

constexpr uint32_t kAttachmentBytes = 5 * 1024 * 1024;

struct Fixture {
    std::string folder;
    DataBuffer attachment;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

Fixture& fixture() {
    static Fixture& made = *[] {
        Fixture* made = new Fixture;
        Fixture& f = *made;
        char name[] = "/tmp/plandora-smime-XXXXXX";
        f.folder = mkdtemp(name) ? name : "";
        const std::string script =
            "cd '" + f.folder + "' && mkdir -p home/plandora/certs/MY home/plandora/certs/ROOT dirs"
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -days 30"
            "    -subj '/CN=Bench/emailAddress=bench@example.org' -addext subjectAltName=email:bench@example.org"
            "    -out cert.pem 2>/dev/null"
            " && cp cert.pem home/plandora/certs/MY/bench.pem && cp key.pem home/plandora/certs/MY/bench.key"
            // The signer is its own root, trusted here: a received signature then verifies whole.
            " && cp cert.pem home/plandora/certs/ROOT/bench.pem"
            " && chmod 600 home/plandora/certs/MY/bench.key"
            " && head -c " + std::to_string(kAttachmentBytes) + " /dev/urandom > data.bin";
        if (f.folder.empty() || std::system(script.c_str()) != 0) std::fprintf(stderr, "fixture failed\n");
        StorePlaces::setDataHome(f.folder + "/home");
        StorePlaces::setDataDirs(f.folder + "/dirs");
        StorePlaces::setCaBundle(f.folder + "/none.crt");
        f.attachment.loadFile((f.folder + "/data.bin").c_str(), nullptr);
        if (FILE* k = std::fopen((f.folder + "/key.pem").c_str(), "r")) {
            f.key = PEM_read_PrivateKey(k, nullptr, nullptr, nullptr);
            std::fclose(k);
        }
        if (FILE* c = std::fopen((f.folder + "/cert.pem").c_str(), "r")) {
            f.cert = PEM_read_X509(c, nullptr, nullptr, nullptr);
            std::fclose(c);
        }
        return made;
    }();
    return made;
}

std::unique_ptr<Email2> message() {
    LogNull log;
    std::unique_ptr<Email2> email(Email2::createNew());
    email->setFromFullAddress("Bench <bench@example.org>", log);
    email->addRecipient(1, "Bench", "bench@example.org", log);
    email->setHeaderField("Subject", "Figures", log);
    DataBuffer body;
    body.append("The figures are attached.\r\n", 27);
    email->setBody(body, true, StringBuffer("text/plain"), nullptr, nullptr, log);
    const DataBuffer& data = fixture().attachment;
    StringBuffer type;
    email->addAttachmentPart(
        Email2::createAttachmentFromData("data.bin", "application/octet-stream", data.getData(), data.getSize(), log),
        type, log);
    email->setMicalg("sha256");
    return email;
}

void render(Email2& email, StringBuffer& out) {
    LogNull log;
    assembleMimeBody(&email, &email, out, "TVX-", log, 0, false, false);
}

// The size of the e-mail as sent: OpenSSL's side too only writes its result to memory.
uint32_t renderedSize(Email2& email) {
    StringBuffer out;
    render(email, out);
    return out.getSize();
}

// The content both sides secure: the message as its content part.
std::string contentOf(Email2& email) {
    StringBuffer out;
    LogNull log;
    assembleMimeBody(&email, &email, out, nullptr, log, 0, true, false);
    return std::string(out.getString(), out.getSize());
}

enum class Kind { Sign, Envelope };

Email2* secureOurs(Kind kind, Email2& email, SystemCerts* certs) {
    LogNull log;
    CryptoSettings2 settings;
    ClsCades cades;
    return kind == Kind::Sign ? createMultipartSigned(email, true, true, cades, "smime.p7s", settings, certs, log)
                              : createPkcs7Mime(email, 2, 256, "smime.p7m", settings, certs, log);
}

// OpenSSL's S/MIME text for the content: detached SHA-256 signature or AES-256 envelope.
size_t secureOpenSsl(Kind kind, const std::string& content) {
    Fixture& f = fixture();
    BIO* in = BIO_new_mem_buf(content.data(), int(content.size()));
    CMS_ContentInfo* cms = nullptr;
    if (kind == Kind::Sign) {
        cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_DETACHED | CMS_PARTIAL);
        if (cms && CMS_add1_signer(cms, f.cert, f.key, EVP_sha256(), CMS_BINARY)) CMS_final(cms, in, nullptr, CMS_BINARY | CMS_DETACHED);
    } else {
        STACK_OF(X509)* recipients = sk_X509_new_null();
        sk_X509_push(recipients, f.cert);
        cms = CMS_encrypt(recipients, in, EVP_aes_256_cbc(), CMS_BINARY);
        sk_X509_free(recipients);
    }
    BIO* out = BIO_new(BIO_s_mem());
    BIO* data = BIO_new_mem_buf(content.data(), int(content.size()));
    if (cms) SMIME_write_CMS(out, cms, data, CMS_BINARY | (kind == Kind::Sign ? CMS_DETACHED : 0));
    const size_t size = BIO_ctrl_pending(out);
    BIO_free(data);
    BIO_free(out);
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    return size;
}

void BM_Sign_Ours(benchmark::State& state) {
    SystemCertsHolder certs;
    size_t ok = 0;
    std::unique_ptr<Email2> email;
    for (auto _ : state) {
        // Signing changes the e-mail given, so each round signs a new one; making it and
        // freeing the last one are not part of signing.
        state.PauseTiming();
        email = message();
        state.ResumeTiming();
        std::unique_ptr<Email2> secured(secureOurs(Kind::Sign, *email, certs.getSystemCerts()));
        ok += secured && renderedSize(*secured) > kAttachmentBytes;
    }
    state.counters["ok"] = double(ok) / double(state.iterations());
}

void BM_Sign_OpenSsl(benchmark::State& state) {
    std::unique_ptr<Email2> email = message();
    const std::string content = contentOf(*email);
    size_t ok = 0;
    for (auto _ : state) ok += secureOpenSsl(Kind::Sign, content) > kAttachmentBytes;
    state.counters["ok"] = double(ok) / double(state.iterations());
}

void BM_Envelope_Ours(benchmark::State& state) {
    SystemCertsHolder certs;
    std::unique_ptr<Email2> email = message();
    size_t ok = 0;
    for (auto _ : state) {
        std::unique_ptr<Email2> secured(secureOurs(Kind::Envelope, *email, certs.getSystemCerts()));
        ok += secured && renderedSize(*secured) > kAttachmentBytes;
    }
    state.counters["ok"] = double(ok) / double(state.iterations());
}

void BM_Envelope_OpenSsl(benchmark::State& state) {
    std::unique_ptr<Email2> email = message();
    const std::string content = contentOf(*email);
    size_t ok = 0;
    for (auto _ : state) ok += secureOpenSsl(Kind::Envelope, content) > kAttachmentBytes;
    state.counters["ok"] = double(ok) / double(state.iterations());
}

// Our own result of the kind, as received text.
std::string receivedText(Kind kind) {
    SystemCertsHolder certs;
    std::unique_ptr<Email2> email = message();
    std::unique_ptr<Email2> secured(secureOurs(kind, *email, certs.getSystemCerts()));
    if (!secured) return std::string();
    StringBuffer out;
    render(*secured, out);
    return std::string(out.getString(), out.getSize());
}

void unwrapOurs(benchmark::State& state, Kind kind) {
    const std::string text = receivedText(kind);
    SystemCertsHolder certs;
    CryptoSettings2 settings;
    size_t ok = 0;
    for (auto _ : state) {
        StringBuffer sb;
        sb.appendN(text.data(), uint32_t(text.size()));
        LogNull log;
        std::unique_ptr<Email2> email(createFromMimeText(sb, true, true, settings, certs.getSystemCerts(), log, false));
        ok += email && (kind == Kind::Sign ? email->signaturesValid() && email->numPartsSigned() == 1
                                           : email->decryptedAll() && email->numPartsEncrypted() == 1);
    }
    state.counters["ok"] = double(ok) / double(state.iterations());
}

void unwrapOpenSsl(benchmark::State& state, Kind kind) {
    const std::string text = receivedText(kind);
    Fixture& f = fixture();
    X509_STORE* store = X509_STORE_new();
    size_t ok = 0;
    for (auto _ : state) {
        BIO* in = BIO_new_mem_buf(text.data(), int(text.size()));
        BIO* content = nullptr;
        CMS_ContentInfo* cms = SMIME_read_CMS(in, &content);
        BIO* out = BIO_new(BIO_s_mem());
        ok += cms && (kind == Kind::Sign
                          ? CMS_verify(cms, nullptr, store, content, out, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1
                          : CMS_decrypt(cms, f.key, f.cert, nullptr, out, CMS_BINARY) == 1);
        BIO_free(out);
        BIO_free(content);
        CMS_ContentInfo_free(cms);
        BIO_free(in);
    }
    X509_STORE_free(store);
    state.counters["ok"] = double(ok) / double(state.iterations());
}

void BM_UnwrapSigned_Ours(benchmark::State& state) { unwrapOurs(state, Kind::Sign); }
void BM_UnwrapSigned_OpenSsl(benchmark::State& state) { unwrapOpenSsl(state, Kind::Sign); }
void BM_UnwrapEnveloped_Ours(benchmark::State& state) { unwrapOurs(state, Kind::Envelope); }
void BM_UnwrapEnveloped_OpenSsl(benchmark::State& state) { unwrapOpenSsl(state, Kind::Envelope); }

BENCHMARK(BM_Sign_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sign_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Envelope_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Envelope_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnwrapSigned_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnwrapSigned_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnwrapEnveloped_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnwrapEnveloped_OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Both sides get the same heap. Left to glibc's adaptive mmap and trim thresholds,
    // the megabyte blocks of a round (ours makes a new e-mail for each) come back as
    // fresh pages that fault in again, and a time depends on what ran before it more
    // than on the work done: on this kind of machine a fault costs as much as hashing
    // a few kilobytes.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    fixture();
    RatioReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    times.printPairRatios("Ours against OpenSSL", "Ours", "OpenSsl");
    std::system(("rm -rf '" + fixture().folder + "'").c_str());
    benchmark::Shutdown();
    return 0;
}
