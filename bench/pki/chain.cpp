// A three-level chain (leaf, CA in the user's CA folder, root at the end of Debian's
// bundle as the local machine's ROOT store). The headline compares like with like: a
// fresh SystemCerts that must parse the whole bundle again, against a fresh X509_STORE
// loading the same bundle and X509_verify_cert with the CA as untrusted. Reported apart,
// as warm opens OpenSSL has no counterpart for: a fresh SystemCerts answered from the
// bundle the process parsed before, and the second chain of one SystemCerts.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../RatioReporter.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogNull.h"
#include "pki/store/StorePlaces.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/Certificate.h"

namespace {

struct Fixture {
    std::string folder;
    std::string bundle;
    std::string leafDer;
    X509* leaf = nullptr;
    X509* ca = nullptr;
};

std::string readAll(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
        std::fclose(f);
    }
    return bytes;
}

X509* readPem(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    X509* cert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    return cert;
}

// openssl makes the chain once in a scratch folder; the stores point there.
const Fixture& fixture() {
    static const Fixture made = [] {
        Fixture f;
        char name[] = "/tmp/plandora-chain-XXXXXX";
        f.folder = mkdtemp(name) ? name : "";
        f.bundle = f.folder + "/bundle.crt";
        const std::string script =
            "cd '" + f.folder + "' && mkdir -p home/plandora/certs/CA dirs"
            " && printf 'basicConstraints=critical,CA:TRUE\\nsubjectKeyIdentifier=hash\\n"
            "authorityKeyIdentifier=keyid\\n' > ca.ext"
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -subj '/O=Plandora/CN=Bench Root'"
            "    -days 30 -out root.pem"
            " && openssl req -newkey rsa:2048 -nodes -keyout ca.key -subj '/O=Plandora/CN=Bench CA' -out ca.csr"
            " && openssl x509 -req -in ca.csr -CA root.pem -CAkey root.key -set_serial 2 -days 30 -extfile ca.ext"
            "    -out home/plandora/certs/CA/ca.pem"
            " && openssl req -newkey rsa:2048 -nodes -keyout leaf.key -subj '/CN=Bench Leaf' -out leaf.csr"
            " && openssl x509 -req -in leaf.csr -CA home/plandora/certs/CA/ca.pem -CAkey ca.key -set_serial 3"
            "    -days 30 -out leaf.pem && openssl x509 -in leaf.pem -outform DER -out leaf.der"
            " && cat /etc/ssl/certs/ca-certificates.crt root.pem > bundle.crt";
        if (f.folder.empty() || std::system(script.c_str()) != 0) std::fprintf(stderr, "fixture failed\n");
        f.leafDer = readAll(f.folder + "/leaf.der");
        f.leaf = readPem(f.folder + "/leaf.pem");
        f.ca = readPem(f.folder + "/home/plandora/certs/CA/ca.pem");
        StorePlaces::setDataHome(f.folder + "/home");
        StorePlaces::setDataDirs(f.folder + "/dirs");
        StorePlaces::setCaBundle(f.bundle);
        return f;
    }();
    return made;
}

CertificateHolder* leafHolder() {
    LogNull quiet;
    const std::string& der = fixture().leafDer;
    return CertificateHolder::createFromDer(reinterpret_cast<const unsigned char*>(der.data()), uint32_t(der.size()),
                                            nullptr, quiet);
}

bool buildChain(SystemCerts& certs, Certificate* leaf) {
    LogNull quiet;
    ExtPtrArray chain;
    chain.ownsItems = true;
    bool reachedRoot = false;
    return certs.buildCertChain(leaf, true, false, chain, reachedRoot, quiet) && reachedRoot && chain.getSize() == 2;
}

// A fresh SystemCerts whose bundle changed since the last chain, so the process's parsed
// files cannot serve it and the whole bundle is parsed again, as X509_STORE does.
void BM_Chain_Ours(benchmark::State& state) {
    CertificateHolder* leaf = leafHolder();
    size_t built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        utimensat(AT_FDCWD, fixture().bundle.c_str(), nullptr, 0);   // a new modification time
        state.ResumeTiming();
        SystemCertsHolder holder;
        built += buildChain(*holder.getSystemCerts(), leaf->getCert());
    }
    state.counters["built"] = double(built) / double(state.iterations());
    delete leaf;
}

void BM_Chain_OpenSsl(benchmark::State& state) {
    const Fixture& f = fixture();
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, f.ca);
    size_t built = 0;
    for (auto _ : state) {
        X509_STORE* store = X509_STORE_new();
        X509_STORE_load_file(store, f.bundle.c_str());
        X509_STORE_CTX* context = X509_STORE_CTX_new();
        X509_STORE_CTX_init(context, store, f.leaf, untrusted);
        built += X509_verify_cert(context) == 1 && sk_X509_num(X509_STORE_CTX_get0_chain(context)) == 3;
        X509_STORE_CTX_free(context);
        X509_STORE_free(store);
    }
    state.counters["built"] = double(built) / double(state.iterations());
    sk_X509_free(untrusted);
}

// A fresh SystemCerts whose bundle the process parsed before: only the chain is built.
void BM_ChainCachedBundle_Ours(benchmark::State& state) {
    CertificateHolder* leaf = leafHolder();
    size_t built = 0;
    for (auto _ : state) {
        SystemCertsHolder holder;
        built += buildChain(*holder.getSystemCerts(), leaf->getCert());
    }
    state.counters["built"] = double(built) / double(state.iterations());
    delete leaf;
}

// The second and later chains of one SystemCerts: every issuer is in its repository.
void BM_ChainFromMemory_Ours(benchmark::State& state) {
    CertificateHolder* leaf = leafHolder();
    SystemCertsHolder holder;
    size_t built = 0;
    buildChain(*holder.getSystemCerts(), leaf->getCert());
    for (auto _ : state) built += buildChain(*holder.getSystemCerts(), leaf->getCert());
    state.counters["built"] = double(built) / double(state.iterations());
    delete leaf;
}

BENCHMARK(BM_Chain_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain_OpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainCachedBundle_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainFromMemory_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture();
    RatioReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const double peer = times.timeOf("BM_Chain_OpenSsl");
    if (peer > 0) {
        std::printf("\nOurs against OpenSSL, both parsing the bundle afresh (time ratio, lower is faster):\n");
        std::printf("  %-40s %.2f\n", "Chain_Ours", times.timeOf("BM_Chain_Ours") / peer);
        std::printf("Warm opens, which OpenSSL's side does not have (against the same Chain_OpenSsl):\n");
        std::printf("  %-40s %.2f\n", "ChainCachedBundle_Ours", times.timeOf("BM_ChainCachedBundle_Ours") / peer);
        std::printf("  %-40s %.2f\n", "ChainFromMemory_Ours", times.timeOf("BM_ChainFromMemory_Ours") / peer);
    }
    std::system(("rm -rf '" + fixture().folder + "'").c_str());
    benchmark::Shutdown();
    return 0;
}
