// The RSA certificates of Debian's CA bundle: loading, the subject and issuer texts,
// serial, dates, public key and the self-signature check, against d2i_X509,
// X509_NAME_print_ex, the serial and date getters, i2d_PUBKEY and X509_verify.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../RatioReporter.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/SystemTimeRec.h"
#include "foundation/XString.h"
#include "pki/x509/TarnvikX509.h"

namespace {

// DER of every self-signed RSA certificate of the bundle.
const std::vector<std::string>& bundle() {
    // Read once on first call; every later benchmark reuses the same DER strings.
    static const std::vector<std::string> ders = [] {
        std::vector<std::string> out;
        BIO* in = BIO_new_file("/etc/ssl/certs/ca-certificates.crt", "r");
        // The loop stops at the end of the file, at the first entry that fails to parse, or at
        // once when the file did not open.
        while (X509* cert = in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr) {
            EVP_PKEY* key = X509_get0_pubkey(cert);
            // Only RSA certificates whose self-signature already checks out are kept, so both
            // sides load and verify the same set and each check is expected to pass.
            if (key && EVP_PKEY_base_id(key) == EVP_PKEY_RSA && X509_verify(cert, key) == 1) {
                unsigned char* der = nullptr;
                // i2d_X509 allocates the buffer when der is null; it is copied into the string and
                // then freed.
                const int n = i2d_X509(cert, &der);
                if (n > 0) out.emplace_back(reinterpret_cast<char*>(der), size_t(n));
                OPENSSL_free(der);
            }
            X509_free(cert);
        }
        BIO_free(in);
        return out;
    }();
    return ders;
}

TarnvikX509* loadOurs(const std::string& der, LogBase& log) {
    // The caller holds one reference and releases it with decRefCount.
    TarnvikX509* x = TarnvikX509::createNew();
    x->incRefCount();
    x->loadX509DerAlt(reinterpret_cast<const unsigned char*>(der.data()), uint32_t(der.size()), log);
    return x;
}

X509* loadOpenSsl(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 advances p and returns null on failure; X509_free accepts null.
    return d2i_X509(nullptr, &p, long(der.size()));
}

void BM_Load_Ours(benchmark::State& state) {
    LogNull log;
    for (auto _ : state)
        for (const auto& der : bundle()) loadOurs(der, log)->decRefCount();
    state.counters["certs"] = double(bundle().size());
}

void BM_Load_OpenSsl(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& der : bundle()) X509_free(loadOpenSsl(der));
}

void BM_Fields_Ours(benchmark::State& state) {
    LogNull log;
    std::vector<TarnvikX509*> certs;
    // Certificates are loaded outside the timed loop; only the field reads are measured.
    for (const auto& der : bundle()) certs.push_back(loadOurs(der, log));
    for (auto _ : state) {
        for (TarnvikX509* x : certs) {
            // Fresh outputs per certificate, so their construction is timed as the OpenSSL side's
            // BIO and buffers are.
            XString subject, issuer, serial;
            SystemTimeRec from, to;
            DataBuffer key;
            x->dn_getDN(true, true, subject, log);
            x->dn_getDN(false, true, issuer, log);
            x->getSerialNumber(serial, log);
            x->getValidFrom(from, log);
            x->getValidTo(to, log);
            x->x509_getPublicKey(key, log);
            benchmark::DoNotOptimize(key.getSize());
        }
    }
    for (TarnvikX509* x : certs) x->decRefCount();
}

void BM_Fields_OpenSsl(benchmark::State& state) {
    std::vector<X509*> certs;
    for (const auto& der : bundle()) certs.push_back(loadOpenSsl(der));
    for (auto _ : state) {
        for (X509* x : certs) {
            BIO* text = BIO_new(BIO_s_mem());
            // Both names go into the same memory BIO, freed once per certificate.
            X509_NAME_print_ex(text, X509_get_subject_name(x), 0, XN_FLAG_ONELINE);
            X509_NAME_print_ex(text, X509_get_issuer_name(x), 0, XN_FLAG_ONELINE);
            // The serial becomes a hex string, as text to match our serial output.
            BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
            char* hex = BN_bn2hex(serial);
            struct tm from {}, to {};
            ASN1_TIME_to_tm(X509_get0_notBefore(x), &from);
            ASN1_TIME_to_tm(X509_get0_notAfter(x), &to);
            unsigned char* key = nullptr;
            // i2d_PUBKEY encodes the whole public key info, compared with our x509_getPublicKey.
            const int n = i2d_PUBKEY(X509_get0_pubkey(x), &key);
            benchmark::DoNotOptimize(n);
            OPENSSL_free(key);
            OPENSSL_free(hex);
            BN_free(serial);
            BIO_free(text);
        }
    }
    for (X509* x : certs) X509_free(x);
}

void BM_SelfSignature_Ours(benchmark::State& state) {
    LogNull log;
    std::vector<TarnvikX509*> certs;
    for (const auto& der : bundle()) certs.push_back(loadOurs(der, log));
    size_t verified = 0;
    for (auto _ : state)
        for (TarnvikX509* x : certs) verified += x->verifyCertSignature(nullptr, log);
    state.counters["verified"] = double(verified) / double(state.iterations());
    for (TarnvikX509* x : certs) x->decRefCount();
}

void BM_SelfSignature_OpenSsl(benchmark::State& state) {
    std::vector<X509*> certs;
    for (const auto& der : bundle()) certs.push_back(loadOpenSsl(der));
    size_t verified = 0;
    for (auto _ : state)
        for (X509* x : certs) verified += X509_verify(x, X509_get0_pubkey(x)) == 1;
    state.counters["verified"] = double(verified) / double(state.iterations());
    for (X509* x : certs) X509_free(x);
}

BENCHMARK(BM_Load_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fields_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fields_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfSignature_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfSignature_OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    times.printPairRatios("Ours against OpenSSL", "Ours", "OpenSsl");
    // Sums of the three pairs: with ours 10 + 20 + 70 ms and OpenSSL 5 + 10 + 35 ms the overall
    // ratio is 100 / 50 = 2.00, dominated by the slowest pair.
    const double ours = times.timeOf("BM_Load_Ours") + times.timeOf("BM_Fields_Ours") + times.timeOf("BM_SelfSignature_Ours");
    const double peer = times.timeOf("BM_Load_OpenSsl") + times.timeOf("BM_Fields_OpenSsl") +
                        times.timeOf("BM_SelfSignature_OpenSsl");
    // Without a peer total there is nothing to divide by, and the line is left out.
    if (peer > 0) std::printf("  %-40s %.2f\n", "all together", ours / peer);
    benchmark::Shutdown();
    return 0;
}
