// The TLS client against OpenSSL's own client, both talking to the same openssl
// s_server processes (RSA-2048, TLS 1.2) in one run: full handshakes per second with
// AES128-SHA and DHE-RSA-AES128-SHA256 (ours: connect, handshake, close; theirs:
// `openssl s_time -new`), and bulk reading of a 64 MiB page from `s_server -WWW`
// (theirs: `s_time -www`). Prints our rate / OpenSSL's rate for each
// (goals: RSA >= 0.7, DHE >= 0.5, bulk >= 0.5), from each side's time per handshake or
// per page: the median when run with repetitions, whatever the reporting flags.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/peers/PeerProcess.h"
#include "RatioReporter.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/SocketParams.h"
#include "net/socket/Socket2.h"

namespace {

// 64 × 1024 × 1024 = 67,108,864 bytes: the size of page.bin, and the least a complete read must
// return.
constexpr size_t kPageBytes = 64u * 1024 * 1024;
// The length of each s_time run; its connection count is divided by the wall time around it.
constexpr int kSTimeSeconds = 5;

// One s_server serving the scratch folder's files, stopped by its process id.
struct Server {
    // -1 until fork succeeds; the destructor only signals a positive id.
    pid_t pid = -1;
    // Stays 0 until the ACCEPT line is parsed; start() polls while it is 0.
    int port = 0;

    // s_server writes to a file of the folder (a pipe nobody reads would stop it).
    bool start(const std::string& folder, const char* cipher) {
        // One log per cipher, so the two servers never write to the same file.
        const std::string logFile = folder + "/" + cipher + ".log";
        pid = fork();
        // In the child: stdout and stderr go to the log, and the working folder makes cert.pem,
        // key.pem and page.bin resolve; _exit(127) on failure leaves the parent's objects
        // untouched.
        if (pid == 0) {
            const int out = open(logFile.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            if (chdir(folder.c_str()) != 0) _exit(127);
            // Port 0 lets the kernel choose a free port, which s_server reports in its ACCEPT
            // line.
            execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", "cert.pem", "-key", "key.pem",
                   "-tls1_2", "-cipher", cipher, "-WWW", (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && port == 0; ++i) {
            usleep(50000);
            const std::string text = runPeer("cat '" + logFile + "'");
            const size_t accept = text.find("ACCEPT");
            const size_t end = accept == std::string::npos ? std::string::npos : text.find('\n', accept);
            if (end != std::string::npos) port = std::atoi(text.c_str() + text.rfind(':', end) + 1);
        }
        return port > 0;
    }
    // SIGTERM stops the server, and waitpid reaps it so that no child outlives the benchmark.
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The scratch folder with key, certificate and page, and the two servers serving it; ok is true
// only when both report a port.
struct Fixture {
    std::string folder;
    Server rsa, dhe;
    bool ok = false;

    Fixture() {
        char pattern[] = "/tmp/plandora-tls-bench-XXXXXX";
        // mkdtemp fills in the XXXXXX in place; on failure folder stays empty, ok stays false, and
        // the destructor removes nothing.
        if (mkdtemp(pattern) == nullptr) return;
        folder = pattern;
        // One shell command writes a self-signed RSA-2048 certificate and key, then kPageBytes
        // random bytes as page.bin, which -WWW serves by its path; a failure here surfaces as
        // servers that never print ACCEPT.
        runPeer("cd '" + folder + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
            "-subj /CN=localhost 2>/dev/null && head -c " + std::to_string(kPageBytes) + " /dev/urandom > page.bin");
        // Short-circuit: the DHE server is not started if the RSA one fails.
        ok = rsa.start(folder, "AES128-SHA") && dhe.start(folder, "DHE-RSA-AES128-SHA256");
    }
    ~Fixture() {
        if (!folder.empty()) runPeer("rm -rf '" + folder + "'");
    }
};

Fixture& fixture() {
    // A function-local static, built on the first call (main's check, before any benchmark) and
    // destroyed after main returns, which stops both servers and then deletes the folder.
    static Fixture f;
    return f;
}

bool ourHandshake(int port) {
    Socket2 socket;
    LogNull log;
    SocketParams params;
    bool nameNotResolved = false;
    int failReason = 0;
    const bool ok = socket.socket2Connect("127.0.0.1", uint32_t(port), false, true, 33, 10000, params,
                                          nameNotResolved, failReason, nullptr, nullptr, log);
    // Like s_time, the client closes without waiting for the server's end of the connection.
    socket.getUnderlyingSocket().closeSocketNow();
    // True when the connection and its TLS handshake succeeded; the closing above does not affect
    // it.
    return ok;
}

// s_time's connection count over its run, timed by the wall clock around it.
void opensslRate(benchmark::State& state, int port, const std::string& extra) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // -new makes every connection a full handshake; extra is appended as is, and is empty for
        // both handshake benchmarks.
        const std::string out = runPeer("openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " -new -time " +
                                    std::to_string(kSTimeSeconds) + " " + extra + " 2>/dev/null");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The count is the number at the start of the last line containing " connections in ": a
        // line "1300 connections in 5.01s" gives 1300. Without the phrase, connections is 0 and
        // the run is an error.
        const size_t at = out.rfind(" connections in ");
        const size_t line = out.rfind('\n', at == std::string::npos ? 0 : at);
        const long connections = at == std::string::npos ? 0 : std::atol(out.c_str() + (line == std::string::npos ? 0 : line + 1));
        if (connections <= 0) {
            state.SkipWithError("s_time reported nothing");
            return;
        }
        // Wall time per handshake, including s_time's own start: 5.2 s over 1300 connections gives
        // 4 ms.
        state.SetIterationTime(seconds / double(connections));
    }
}

void handshakes(benchmark::State& state, int port) {
    // One full handshake on a new connection per iteration; the library repeats it until
    // MinTime(5) has passed.
    for (auto _ : state) {
        if (!ourHandshake(port)) {
            state.SkipWithError("handshake failed");
            return;
        }
    }
}

void BM_HandshakeRsa_Ours(benchmark::State& state) { handshakes(state, fixture().rsa.port); }
void BM_HandshakeRsa_OpenSSL(benchmark::State& state) { opensslRate(state, fixture().rsa.port, ""); }
void BM_HandshakeDhe_Ours(benchmark::State& state) { handshakes(state, fixture().dhe.port); }
void BM_HandshakeDhe_OpenSSL(benchmark::State& state) { opensslRate(state, fixture().dhe.port, ""); }

void BM_Bulk64MiB_Ours(benchmark::State& state) {
    size_t total = 0;
    for (auto _ : state) {
        Socket2 socket;
        LogNull log;
        SocketParams params;
        bool nameNotResolved = false;
        int failReason = 0;
        // The RSA server is used for the page; each iteration opens a new connection, because -WWW
        // serves one file per request and then closes.
        if (!socket.socket2Connect("127.0.0.1", uint32_t(fixture().rsa.port), false, true, 33, 10000, params,
                                   nameNotResolved, failReason, nullptr, nullptr, log)) {
            state.SkipWithError("connect failed");
            return;
        }
        const std::string request = "GET /page.bin HTTP/1.0\r\n\r\n";
        socket.sendBytes2(request.data(), uint32_t(request.size()), 0, 10000, params, log);
        DataBuffer received;
        size_t got = 0;
        // Reads until receiveBytes fails, which happens at the server's close or after 10000 with
        // no data; the HTTP headers count too, so a whole page gives slightly more than
        // kPageBytes.
        while (true) {
            received.clear();
            if (!socket.receiveBytes(received, 1000000, 10000, params, log)) break;
            got += received.getSize();
        }
        total += got;
        if (got < kPageBytes) state.SkipWithError("short page");
    }
    // The total over every iteration, so the report shows bytes per second over the whole run.
    state.SetBytesProcessed(int64_t(total));
}

void BM_Bulk64MiB_OpenSSL(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string out = runPeer("openssl s_time -connect 127.0.0.1:" + std::to_string(fixture().rsa.port) +
                                    " -new -www /page.bin -time 3 2>/dev/null");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // "bytes read " is 11 characters, so atof starts at the number that follows it; a missing
        // phrase leaves bytes at 0 and the run is an error.
        const size_t at = out.find("bytes read ");
        const double bytes = at == std::string::npos ? 0 : std::atof(out.c_str() + at + 11);
        if (bytes <= 0) {
            state.SkipWithError("s_time read nothing");
            return;
        }
        // For example, 3.2 s to read 640 MiB, ten pages, gives 0.32 s per page.
        state.SetIterationTime(seconds * double(kPageBytes) / bytes);   // the time of one page
    }
}

// Real time, because our handshake mostly waits on the socket and CPU time would miss it; each
// OpenSSL side runs once with manual time, since one s_time run already covers many connections.
BENCHMARK(BM_HandshakeRsa_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_HandshakeRsa_OpenSSL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_HandshakeDhe_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_HandshakeDhe_OpenSSL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Bulk64MiB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Bulk64MiB_OpenSSL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Rates from the times per handshake and per page (milliseconds), ours over OpenSSL's.
void printRates(const RatioReporter& times) {
    // perUnit is what one iteration delivers: 1 handshake, or 67.108864 MB per page.
    struct Row { const char* what; const char* ours; const char* theirs; double perUnit; const char* goal; };
    const Row rows[] = {
        {"RSA AES128-SHA handshakes/s", "BM_HandshakeRsa_Ours", "BM_HandshakeRsa_OpenSSL", 1, ">= 0.7"},
        {"DHE-RSA-AES128-SHA256 handshakes/s", "BM_HandshakeDhe_Ours", "BM_HandshakeDhe_OpenSSL", 1, ">= 0.5"},
        {"64 MiB page, MB/s", "BM_Bulk64MiB_Ours", "BM_Bulk64MiB_OpenSSL", double(kPageBytes) / 1e6, ">= 0.5"},
    };
    std::printf("\nOurs / OpenSSL's client (higher is better):\n");
    for (const Row& row : rows) {
        const double mine = times.timeOf(row.ours), theirs = times.timeOf(row.theirs);
        // Rows without a positive time on either side, such as benchmarks left out by a filter,
        // are skipped, which also avoids dividing by zero.
        if (mine <= 0 || theirs <= 0) continue;
        // Rate is perUnit × 1000 / ms: 4 ms per handshake gives 250 handshakes/s, and 200 ms per
        // page gives 335.5 MB/s.
        const double ourRate = row.perUnit * 1e3 / mine, theirRate = row.perUnit * 1e3 / theirs;
        std::printf("  %-36s %8.1f / %8.1f = %.2f (goal %s)\n", row.what, ourRate, theirRate, ourRate / theirRate,
                    row.goal);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Writing to a connection the server has closed then returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // The first call to fixture() starts the servers here, before benchmark flags are parsed, so
    // that a broken setup stops the run at once.
    if (!fixture().ok) {
        std::fprintf(stderr, "could not start openssl s_server\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRates(reporter);
    benchmark::Shutdown();
    return 0;
}
