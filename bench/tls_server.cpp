// The TLS server against OpenSSL's own, both serving the same RSA-2048 certificate at
// TLS 1.2 in one run: full handshakes per second that `openssl s_time -new` reaches
// against each, once with AES128-SHA only and once with the suites the library's client
// offers, where each server makes its default choice (a DHE-RSA suite for both). Also
// times the server's RSA private-key operation alone, to show its share of our
// handshake. Prints our rate / OpenSSL's rate (goal >= 0.4).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "../tests/peers/PeerProcess.h"
#include "RatioReporter.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaPrimitive.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/SocketParams.h"
#include "net/socket/Socket2.h"
#include "pki/asn1/KeyDer.h"
#include "pki/crypt/CertChainHolder.h"
#include "pki/store/KeyFile.h"
#include "pki/store/Pem.h"
#include "pki/x509/Certificate.h"

namespace {

constexpr int kSTimeSeconds = 5;

// openssl s_server, stopped by its process id.
// What the library's client offers at TLS 1.2, strongest first.
constexpr const char* kClientOffer =
    "DHE-RSA-AES256-SHA256:DHE-RSA-AES128-SHA256:DHE-RSA-AES256-SHA:DHE-RSA-AES128-SHA:AES256-SHA256:"
    "AES128-SHA256:AES256-SHA:AES128-SHA:DES-CBC3-SHA";

struct OpensslServer {
    pid_t pid = -1;
    int port = 0;
    // Null cipher: s_server's own default list.
    bool start(const std::string& folder, const char* cipher) {
        // The cipher in the name keeps the logs apart: "s_serverAES128-SHA.log" for the restricted
        // server and "s_server.log" for the default one.
        const std::string logFile = folder + "/s_server" + (cipher != nullptr ? cipher : "") + ".log";
        pid = fork();
        if (pid == 0) {
            const int out = open(logFile.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
            // Standard input comes from /dev/null, so the child does not read the benchmark's
            // terminal.
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            if (chdir(folder.c_str()) != 0) _exit(127);
            // -www: it serves one connection after another, as ours does.
            if (cipher != nullptr)
                execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", "cert.pem", "-key",
                       "key.pem", "-tls1_2", "-cipher", cipher, "-www", (char*)nullptr);
            else
                execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", "cert.pem", "-key",
                       "key.pem", "-tls1_2", "-www", (char*)nullptr);
            _exit(127);
        }
        // The same polling as for the client benchmark: 200 tries of 50 ms, with the port taken
        // after the last ':' of the ACCEPT line.
        for (int i = 0; i < 200 && port == 0; ++i) {
            usleep(50000);
            const std::string text = runPeer("cat '" + logFile + "'");
            const size_t accept = text.find("ACCEPT");
            const size_t end = accept == std::string::npos ? std::string::npos : text.find('\n', accept);
            if (end != std::string::npos) port = std::atoi(text.c_str() + text.rfind(':', end) + 1);
        }
        return port > 0;
    }
    ~OpensslServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The project's server: one thread accepting and handshaking one connection at a time.
struct OurServer {
    // -1 until socket() succeeds; the destructor only closes a non-negative descriptor.
    int listener = -1;
    int port = 0;
    // Borrowed from the fixture, which holds the reference for it.
    CertChainHolder* chain = nullptr;
    // Written by the destructor and read by the serving thread, hence atomic.
    std::atomic<bool> stopping{false};
    std::thread thread;

    bool start(CertChainHolder* serverChain) {
        chain = serverChain;
        // SOCK_CLOEXEC keeps the listening socket out of the processes runPeer forks for s_time.
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Port 0 on loopback lets the kernel choose, and getsockname reads the port back; a
        // backlog of 64 lets s_time's connections queue while one handshake runs. Any failure
        // returns before the thread starts.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 64) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        // The thread starts only after port is set, so benchmarks that read the port find it
        // ready.
        thread = std::thread([this] { serve(); });
        return true;
    }
    void serve() {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            // The 100 ms poll timeout makes the loop check stopping at least that often, so
            // joining waits at most about that long plus one handshake.
            if (poll(&p, 1, 100) <= 0) continue;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Socket2 socket;
            LogNull log;
            SocketParams params;
            // The accepted descriptor goes to Socket2, and the chain is set before convertToTls
            // runs the server side of the handshake; its result is ignored, so a failed handshake
            // just moves on to the next connection.
            socket.adoptAccepted(fd, log);
            socket.setServerCertChain(chain, log);
            socket.convertToTls("", 33, 10000, params, log);
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    ~OurServer() {
        // Set before join; otherwise serve() would never leave its loop.
        stopping = true;
        if (thread.joinable()) thread.join();
        if (listener >= 0) ::close(listener);
    }
};

// The folder, key and certificate, the two OpenSSL servers and ours; ok is true only when all
// three listen.
struct Fixture {
    std::string folder;
    OpensslServer openssl;
    OpensslServer opensslDefault;
    OurServer ours;
    CertChainHolder* chain = nullptr;
    // Kept after setup so that BM_RsaPrivateOperation can build its key from the same DER.
    DataBuffer keyDer;
    bool ok = false;

    Fixture() {
        char pattern[] = "/tmp/plandora-tls-server-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        folder = pattern;
        runPeer("cd '" + folder + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
            "-subj /CN=localhost 2>/dev/null");
        LogNull log;
        DataBuffer pem, der, keyBytes;
        // Pem::next starts at offset 0, so it decodes the first CERTIFICATE block of cert.pem.
        uint32_t offset = 0;
        // Any failure returns with ok false, and main then exits with 1.
        if (!pem.loadFile((folder + "/cert.pem").c_str(), nullptr) ||
            !keyBytes.loadFile((folder + "/key.pem").c_str(), nullptr) ||
            !keyFileBytesToDer(keyBytes, keyDer, log) ||
            Pem::next(pem, "CERTIFICATE", offset, der) != Pem::Block::Decoded)
            return;
        Certificate* cert = certCreateFromDer(der.getData(), der.getSize(), nullptr, log);
        // The private key is attached to the certificate, so the server can use it in the RSA key
        // exchange.
        if (cert == nullptr || !cert->setPrivateKeyDer(keyDer, log)) return;
        ClsCertChain* certs = new ClsCertChain;
        certs->appendCert(cert, log);
        chain = new CertChainHolder(certs);
        // The fixture's own reference to the chain, which ours borrows through its raw pointer.
        chain->incRefCount();
        // Order: the AES128-SHA server, the default one, then ours; the chain stops at the first
        // failure.
        ok = openssl.start(folder, "AES128-SHA") && opensslDefault.start(folder, nullptr) && ours.start(chain);
    }
    ~Fixture() {
        if (!folder.empty()) runPeer("rm -rf '" + folder + "'");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Written by the benchmarks and read by main after the run; a value stays 0 when its benchmark was
// skipped or filtered out, and main prints only lines whose divisors are positive.
double g_ours = 0, g_theirs = 0, g_oursDefault = 0, g_theirsDefault = 0, g_rsaMs = 0;

// s_time's connection count over its run, timed by the wall clock around it.
void sTimeRate(benchmark::State& state, int port, const char* cipher, double& perSecond) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // -cipher limits what s_time offers: AES128-SHA alone, or the whole kClientOffer list,
        // from which each server makes its own choice.
        const std::string out = runPeer("openssl s_time -connect 127.0.0.1:" + std::to_string(port) +
                                        " -new -tls1_2 -cipher " + cipher + " -time " +
                                        std::to_string(kSTimeSeconds) + " 2>/dev/null");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t at = out.rfind(" connections in ");
        // The number is read from the start of the last line containing " connections in ", as in
        // the client benchmark.
        const size_t line = out.rfind('\n', at == std::string::npos ? 0 : at);
        const long connections =
            at == std::string::npos ? 0 : std::atol(out.c_str() + (line == std::string::npos ? 0 : line + 1));
        if (connections <= 0) {
            state.SkipWithError("s_time reported nothing");
            return;
        }
        // For example, 1000 connections in 5.1 s gives 196 handshakes/s; the manual time below is
        // the inverse, 5.1 ms.
        perSecond = double(connections) / seconds;
        state.SetIterationTime(seconds / double(connections));
    }
}

void BM_FullHandshake_Ours(benchmark::State& state) {
    sTimeRate(state, fixture().ours.port, "AES128-SHA", g_ours);
}
void BM_FullHandshake_OpenSSL(benchmark::State& state) {
    sTimeRate(state, fixture().openssl.port, "AES128-SHA", g_theirs);
}
void BM_DefaultChoice_Ours(benchmark::State& state) {
    sTimeRate(state, fixture().ours.port, kClientOffer, g_oursDefault);
}
void BM_DefaultChoice_OpenSSL(benchmark::State& state) {
    // The default OpenSSL server was started without -cipher, so it picks from kClientOffer
    // itself.
    sTimeRate(state, fixture().opensslDefault.port, kClientOffer, g_theirsDefault);
}

// The private-key operation the server runs once per RSA key exchange.
void BM_RsaPrivateOperation(benchmark::State& state) {
    LogNull log;
    rsa_key key;
    DataBuffer der;
    der.appendBuffer(fixture().keyDer);
    if (!RsaDerToKey(der, key, log)) {
        state.SkipWithError("key");
        return;
    }
    // 256 bytes is the length of an RSA-2048 modulus; a leading 0x11 keeps the value below any
    // 2048-bit modulus, whose top bit is set.
    const std::string input(256, '\x11');
    int count = 0;
    // Timed with its own clock from before the first iteration, so g_rsaMs is the average over
    // every iteration the library ran: 2000 ms over 1000 operations gives 2 ms.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        DataBuffer out;
        rsaExptMod(input.data(), 256, 1, key, true, out, log);
        ++count;
    }
    g_rsaMs = 1000 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

// One 5-second s_time run per benchmark, reported through manual time.
BENCHMARK(BM_FullHandshake_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FullHandshake_OpenSSL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DefaultChoice_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DefaultChoice_OpenSSL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
// Real time, repeated until at least 2 s have passed.
BENCHMARK(BM_RsaPrivateOperation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    // Ignored so that a write on a connection s_time has already closed fails instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    // The first call to fixture() starts all three servers before benchmark flags are parsed.
    if (!fixture().ok) {
        std::fprintf(stderr, "could not start the servers\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_theirs > 0)
        std::printf("\nFull handshakes/s, ours / openssl s_server, AES128-SHA:     %8.1f / %8.1f = %.2f"
                    " (goal >= 0.4)\n", g_ours, g_theirs, g_ours / g_theirs);
    if (g_theirsDefault > 0)
        std::printf("Full handshakes/s, ours / openssl s_server, default choice: %8.1f / %8.1f = %.2f (goal >= 0.4)\n",
                    g_oursDefault, g_theirsDefault, g_oursDefault / g_theirsDefault);
    // The share is the RSA time multiplied by the handshakes per second: 2 ms × 200/s / 1000 =
    // 0.4, printed as 40% of the 5 ms per handshake.
    if (g_ours > 0 && g_rsaMs > 0)
        std::printf("RSA-2048 private operation: %.2f ms, %.0f%% of our %.2f ms per handshake\n", g_rsaMs,
                    100 * g_rsaMs * g_ours / 1000, 1000 / g_ours);
    benchmark::Shutdown();
    return 0;
}
