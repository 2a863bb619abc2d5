// Verifying a 10 MiB opaque SHA-256 signed message and opening a 10 MiB AES-256
// envelope, made by openssl cms once, against libcrypto's CMS_verify and CMS_decrypt.
//   bench_pkcs7                      the timings and their ratios (goal: ours <= 2 x)
//   bench_pkcs7 --peak=verify|open   one run of ours in this process: the peak resident
//                                    memory above the start, message bytes included, as a
//                                    multiple of the message size (goal: <= 4)
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../RatioReporter.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/store/StorePlaces.h"
#include "pki/store/SystemCerts.h"

namespace {

// The same size is used to generate content.bin, to check every recovered content in both
// libraries, and in peak, whose division by 10.0 and "10 MiB" text assume this value (10 × 1024 ×
// 1024 = 10,485,760 bytes).
constexpr size_t kContentBytes = 10 * 1024 * 1024;

// Holds the scratch folder every file path is built from; it is empty when mkdtemp failed.
struct Fixture {
    std::string folder;
};

const Fixture& fixture() {
    // A function-local static: the keys and messages are made on the first call only, and every
    // later call, including main's final removal, reuses the same folder.
    static const Fixture made = [] {
        Fixture f;
        char name[] = "/tmp/plandora-pkcs7-XXXXXX";
        // mkdtemp replaces the XXXXXX in name in place, so name is copied only after it succeeds.
        f.folder = mkdtemp(name) ? name : "";
        // Makes a self-signed RSA 2048 certificate, the key again as traditional DER for our open,
        // random content of kContentBytes, then an opaque SHA-256 signature carrying the content
        // and an AES-256 envelope for that certificate.
        const std::string script =
            "cd '" + f.folder + "' && mkdir -p home dirs"
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -subj '/CN=Bench Signer' -days 30"
            "    -out cert.pem 2>/dev/null"
            " && openssl rsa -in key.pem -traditional -outform DER -out key.der 2>/dev/null"
            " && head -c " + std::to_string(kContentBytes) + " /dev/urandom > content.bin"
            " && openssl cms -sign -binary -nodetach -md sha256 -signer cert.pem -inkey key.pem -in content.bin"
            "    -outform DER -out signed.der"
            " && openssl cms -encrypt -binary -aes256 -in content.bin -outform DER -out enveloped.der cert.pem";
        // A failure is only printed; the benchmarks still run, and their ok counters then fall
        // below 1.
        if (f.folder.empty() || std::system(script.c_str()) != 0) std::fprintf(stderr, "fixture failed\n");
        // The store's places point inside the scratch folder, and the CA bundle at a file the
        // script never creates.
        StorePlaces::setDataHome(f.folder + "/home");
        StorePlaces::setDataDirs(f.folder + "/dirs");
        StorePlaces::setCaBundle(f.folder + "/none.crt");
        return f;
    }();
    return made;
}

std::string path(const char* file) { return fixture().folder + "/" + file; }

// The result is ignored by callers; a missing file shows up later as a failed verify or open.
bool load(const char* file, DataBuffer& out) { return out.loadFile(path(file).c_str(), nullptr); }

// Ours: load, then verify the content carried inside.
bool verifyOurs(const DataBuffer& der) {
    LogNull quiet;
    SystemCertsHolder systemCerts;
    Pkcs7 p7;
    bool gost = false;
    DataBuffer content;
    // Success needs the load, the verification and a recovered content of exactly kContentBytes.
    return p7.loadPkcs7Der(der, nullptr, 2, gost, systemCerts.getSystemCerts(), quiet) &&
           p7.verifyOpaqueSignature(content, systemCerts.getSystemCerts(), quiet) &&
           content.getSize() == kContentBytes;
}

bool openOurs(const DataBuffer& der, DataBuffer& key) {
    LogNull quiet;
    Pkcs7 p7;
    bool gost = false;
    DataBuffer content;
    // No system certificates are passed here: opening uses only the DER key.
    return p7.loadPkcs7Der(der, nullptr, 3, gost, nullptr, quiet) &&
           p7.unEnvelope2("", "", key, content, quiet) && content.getSize() == kContentBytes;
}

void BM_Verify_Ours(benchmark::State& state) {
    DataBuffer der;
    load("signed.der", der);
    size_t ok = 0;
    // Each bool adds 0 or 1, so the ok counter is the share of runs that succeeded: 1.0 when all
    // did.
    for (auto _ : state) ok += verifyOurs(der);
    state.counters["ok"] = double(ok) / double(state.iterations());
}

void BM_Verify_OpenSsl(benchmark::State& state) {
    DataBuffer der;
    load("signed.der", der);
    // The store stays empty; CMS_NO_SIGNER_CERT_VERIFY below skips the signer's chain, so only the
    // signature itself is checked.
    X509_STORE* store = X509_STORE_new();
    size_t ok = 0;
    for (auto _ : state) {
        // The message is parsed again on each iteration, so decoding is timed on this side as our
        // load is on the other.
        BIO* in = BIO_new_mem_buf(der.getData(), int(der.getSize()));
        CMS_ContentInfo* cms = d2i_CMS_bio(in, nullptr);
        BIO* out = BIO_new(BIO_s_mem());
        ok += cms && CMS_verify(cms, nullptr, store, nullptr, out, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1 &&
              BIO_ctrl_pending(out) == kContentBytes;
        BIO_free(out);
        CMS_ContentInfo_free(cms);
        BIO_free(in);
    }
    X509_STORE_free(store);
    state.counters["ok"] = double(ok) / double(state.iterations());
}

void BM_Open_Ours(benchmark::State& state) {
    DataBuffer der, key;
    load("enveloped.der", der);
    load("key.der", key);
    size_t ok = 0;
    for (auto _ : state) ok += openOurs(der, key);
    state.counters["ok"] = double(ok) / double(state.iterations());
}

void BM_Open_OpenSsl(benchmark::State& state) {
    DataBuffer der;
    load("enveloped.der", der);
    // The PEM key and certificate are read once, outside the timed loop; the certificate lets
    // CMS_decrypt pick the recipient.
    FILE* keyFile = std::fopen(path("key.pem").c_str(), "r");
    EVP_PKEY* key = keyFile ? PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr) : nullptr;
    if (keyFile) std::fclose(keyFile);
    FILE* certFile = std::fopen(path("cert.pem").c_str(), "r");
    X509* cert = certFile ? PEM_read_X509(certFile, nullptr, nullptr, nullptr) : nullptr;
    if (certFile) std::fclose(certFile);
    size_t ok = 0;
    for (auto _ : state) {
        BIO* in = BIO_new_mem_buf(der.getData(), int(der.getSize()));
        CMS_ContentInfo* cms = d2i_CMS_bio(in, nullptr);
        BIO* out = BIO_new(BIO_s_mem());
        ok += cms && CMS_decrypt(cms, key, cert, nullptr, out, CMS_BINARY) == 1 && BIO_ctrl_pending(out) == kContentBytes;
        BIO_free(out);
        CMS_ContentInfo_free(cms);
        BIO_free(in);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    state.counters["ok"] = double(ok) / double(state.iterations());
}

BENCHMARK(BM_Verify_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_OpenSsl)->Unit(benchmark::kMillisecond);

// ru_maxrss is a high-water mark in kilobytes on Linux; it never falls, so only growth after start
// can be seen.
long maxResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int peak(const std::string& what) {
    // The fixture and the key are made before start is read, so their memory is not counted in the
    // peak.
    fixture();
    DataBuffer key;
    load("key.der", key);
    const long start = maxResidentKb();
    bool ok;
    {
        DataBuffer der;
        load(what == "verify" ? "signed.der" : "enveloped.der", der);
        ok = what == "verify" ? verifyOurs(der) : openOurs(der, key);
    }
    // Kilobytes to MiB: a rise of 30,720 KB gives 30.0 MiB, printed as 3.00 times the message.
    const double above = double(maxResidentKb() - start) / 1024.0;
    std::printf("%s of a 10 MiB message (%s): peak %.1f MiB above the start, %.2f times the message (goal <= 4)\n",
                what.c_str(), ok ? "ok" : "FAILED", above, above / 10.0);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Any value after --peak= other than verify measures an open.
    if (argc == 2 && std::strncmp(argv[1], "--peak=", 7) == 0) {
        const int status = peak(argv[1] + 7);
        std::system(("rm -rf '" + fixture().folder + "'").c_str());
        return status;
    }
    benchmark::Initialize(&argc, argv);
    fixture();
    RatioReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    // Prints the ratios between benchmarks paired by the Ours and OpenSsl parts of their names.
    times.printPairRatios("Ours against OpenSSL", "Ours", "OpenSsl");
    std::system(("rm -rf '" + fixture().folder + "'").c_str());
    benchmark::Shutdown();
    return 0;
}
