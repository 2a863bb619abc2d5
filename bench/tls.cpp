// The TLS client against OpenSSL's own client, both talking to the same openssl
// s_server processes (RSA-2048, TLS 1.2) in one run: full handshakes per second with
// AES128-SHA and DHE-RSA-AES128-SHA256 (ours: connect, handshake, close; theirs:
// `openssl s_time -new`), and bulk reading of a 64 MiB page from `s_server -WWW`
// (theirs: `s_time -www`). Prints our rate / OpenSSL's rate for each
// (goals: RSA >= 0.7, DHE >= 0.5, bulk >= 0.5).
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

#include "RatioReporter.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/SocketParams.h"
#include "net/socket/Socket2.h"

namespace {

constexpr size_t kPageBytes = 64u * 1024 * 1024;
constexpr int kSTimeSeconds = 5;

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    pclose(pipe);
    return output;
}

// One s_server serving the scratch folder's files, stopped by its process id.
struct Server {
    pid_t pid = -1;
    int port = 0;

    // s_server writes to a file of the folder (a pipe nobody reads would stop it).
    bool start(const std::string& folder, const char* cipher) {
        const std::string logFile = folder + "/" + cipher + ".log";
        pid = fork();
        if (pid == 0) {
            const int out = open(logFile.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            if (chdir(folder.c_str()) != 0) _exit(127);
            execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", "cert.pem", "-key", "key.pem",
                   "-tls1_2", "-cipher", cipher, "-WWW", (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && port == 0; ++i) {
            usleep(50000);
            const std::string text = run("cat '" + logFile + "'");
            const size_t accept = text.find("ACCEPT");
            const size_t end = accept == std::string::npos ? std::string::npos : text.find('\n', accept);
            if (end != std::string::npos) port = std::atoi(text.c_str() + text.rfind(':', end) + 1);
        }
        return port > 0;
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct Fixture {
    std::string folder;
    Server rsa, dhe;
    bool ok = false;

    Fixture() {
        char pattern[] = "/tmp/plandora-tls-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        folder = pattern;
        run("cd '" + folder + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
            "-subj /CN=localhost 2>/dev/null && head -c " + std::to_string(kPageBytes) + " /dev/urandom > page.bin");
        ok = rsa.start(folder, "AES128-SHA") && dhe.start(folder, "DHE-RSA-AES128-SHA256");
    }
    ~Fixture() {
        if (!folder.empty()) run("rm -rf '" + folder + "'");
    }
};

Fixture& fixture() {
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
    socket.sockClose(true, false, 0, nullptr, log);
    return ok;
}

// s_time's connection count over its run, timed by the wall clock around it.
void opensslRate(benchmark::State& state, int port, const std::string& extra, double& perSecond) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string out = run("openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " -new -time " +
                                    std::to_string(kSTimeSeconds) + " " + extra + " 2>/dev/null");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t at = out.rfind(" connections in ");
        const size_t line = out.rfind('\n', at == std::string::npos ? 0 : at);
        const long connections = at == std::string::npos ? 0 : std::atol(out.c_str() + (line == std::string::npos ? 0 : line + 1));
        if (connections <= 0) {
            state.SkipWithError("s_time reported nothing");
            return;
        }
        perSecond = double(connections) / seconds;
        state.SetIterationTime(seconds / double(connections));
    }
}

double g_ourRsa = 0, g_theirRsa = 0, g_ourDhe = 0, g_theirDhe = 0, g_ourBulk = 0, g_theirBulk = 0;

void handshakes(benchmark::State& state, int port, double& perSecond) {
    int count = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!ourHandshake(port)) {
            state.SkipWithError("handshake failed");
            return;
        }
        ++count;
    }
    perSecond = count / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HandshakeRsa_Ours(benchmark::State& state) { handshakes(state, fixture().rsa.port, g_ourRsa); }
void BM_HandshakeRsa_OpenSSL(benchmark::State& state) {
    opensslRate(state, fixture().rsa.port, "", g_theirRsa);
}
void BM_HandshakeDhe_Ours(benchmark::State& state) { handshakes(state, fixture().dhe.port, g_ourDhe); }
void BM_HandshakeDhe_OpenSSL(benchmark::State& state) {
    opensslRate(state, fixture().dhe.port, "", g_theirDhe);
}

void BM_Bulk64MiB_Ours(benchmark::State& state) {
    double seconds = 0;
    size_t total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Socket2 socket;
        LogNull log;
        SocketParams params;
        bool nameNotResolved = false;
        int failReason = 0;
        if (!socket.socket2Connect("127.0.0.1", uint32_t(fixture().rsa.port), false, true, 33, 10000, params,
                                   nameNotResolved, failReason, nullptr, nullptr, log)) {
            state.SkipWithError("connect failed");
            return;
        }
        const std::string request = "GET /page.bin HTTP/1.0\r\n\r\n";
        socket.sendBytes2(request.data(), uint32_t(request.size()), 0, 10000, params, log);
        DataBuffer received;
        size_t got = 0;
        while (true) {
            received.clear();
            if (!socket.receiveBytes(received, 1000000, 10000, params, log)) break;
            got += received.getSize();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += got;
        if (got < kPageBytes) state.SkipWithError("short page");
    }
    g_ourBulk = double(total) / seconds;
    state.SetBytesProcessed(int64_t(total));
}

void BM_Bulk64MiB_OpenSSL(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string out = run("openssl s_time -connect 127.0.0.1:" + std::to_string(fixture().rsa.port) +
                                    " -new -www /page.bin -time 3 2>/dev/null");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t at = out.find("bytes read ");
        const double bytes = at == std::string::npos ? 0 : std::atof(out.c_str() + at + 11);
        if (bytes <= 0) {
            state.SkipWithError("s_time read nothing");
            return;
        }
        g_theirBulk = bytes / seconds;
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_HandshakeRsa_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_HandshakeRsa_OpenSSL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_HandshakeDhe_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_HandshakeDhe_OpenSSL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Bulk64MiB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Bulk64MiB_OpenSSL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (!fixture().ok) {
        std::fprintf(stderr, "could not start openssl s_server\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nOurs / OpenSSL's client (higher is better):\n");
    if (g_theirRsa > 0) std::printf("  RSA AES128-SHA handshakes/s      %8.1f / %8.1f = %.2f (goal >= 0.7)\n", g_ourRsa, g_theirRsa, g_ourRsa / g_theirRsa);
    if (g_theirDhe > 0) std::printf("  DHE-RSA-AES128-SHA256 handshakes/s %6.1f / %8.1f = %.2f (goal >= 0.5)\n", g_ourDhe, g_theirDhe, g_ourDhe / g_theirDhe);
    if (g_theirBulk > 0) std::printf("  64 MiB page, MB/s                 %8.1f / %8.1f = %.2f (goal >= 0.5)\n", g_ourBulk / 1e6, g_theirBulk / 1e6, g_ourBulk / g_theirBulk);
    benchmark::Shutdown();
    return 0;
}
