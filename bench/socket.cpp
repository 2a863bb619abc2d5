// 256 MiB over loopback TCP between two threads: the connection object
// (Socket2::sendBytes2 and receiveBytes) against a bare send/recv loop with the same
// block sizes, in the same run. Prints the throughput ratio (goal >= 0.8).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "RatioReporter.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/SocketParams.h"
#include "net/socket/Socket2.h"

namespace {

// 256 blocks of 1 MiB, so the sender loop runs exactly 256 times and, when every call succeeds,
// sends exactly kTotal bytes.
constexpr size_t kTotal = 256u * 1024 * 1024;
constexpr size_t kBlock = 1024 * 1024;       // one send call's worth
// Not a divisor of kBlock, so receive boundaries drift across the send blocks instead of lining up
// with them.
constexpr uint32_t kReceive = 1000000;       // the most one receive takes

// A connected loopback pair: first the sending end, then the receiving end.
bool loopbackPair(int& sender, int& receiver) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 1) != 0) return false;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    sender = ::socket(AF_INET, SOCK_STREAM, 0);
    // connect can finish before accept because listen has already been called, with a backlog of
    // 1.
    if (::connect(sender, reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
    receiver = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return receiver >= 0;
}

// Making the pair, wrapping it and starting the sender fall inside the timed span, as they do in
// the bare benchmark.
void BM_Loopback_Socket2(benchmark::State& state) {
    const std::vector<char> block(kBlock, 'x');
    for (auto _ : state) {
        int sendFd = -1, receiveFd = -1;
        if (!loopbackPair(sendFd, receiveFd)) state.SkipWithError("no loopback pair");
        Socket2 sending, receiving;
        LogNull log;
        sending.adoptConnected(sendFd, log);
        receiving.adoptConnected(receiveFd, log);
        std::thread sender([&] {
            SocketParams params;
            // The result of sendBytes2 is not checked here; a failed send shows up only as a
            // receive total short of kTotal.
            for (size_t sent = 0; sent < kTotal; sent += kBlock)
                sending.sendBytes2(block.data(), kBlock, 2000000, 30000, params, log);
        });
        SocketParams params;
        DataBuffer received;
        size_t total = 0;
        while (total < kTotal) {
            received.clear();
            // Each call takes at most kReceive bytes; the loop ends when kTotal bytes have arrived
            // or a call fails.
            if (!receiving.receiveBytes(received, kReceive, 30000, params, log)) break;
            total += received.getSize();
        }
        sender.join();
        if (total != kTotal) state.SkipWithError("short transfer");
        state.PauseTiming();   // closing is not part of the transfer
        sending.getUnderlyingSocket().closeSocketNow();
        receiving.getUnderlyingSocket().closeSocketNow();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

void BM_Loopback_Bare(benchmark::State& state) {
    const std::vector<char> block(kBlock, 'x');
    std::vector<char> buffer(kReceive);
    for (auto _ : state) {
        int sendFd = -1, receiveFd = -1;
        if (!loopbackPair(sendFd, receiveFd)) state.SkipWithError("no loopback pair");
        std::thread sender([&] {
            for (size_t sent = 0; sent < kTotal; sent += kBlock) {
                size_t done = 0;
                while (done < kBlock) {
                    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of
                    // raising SIGPIPE; the inner loop resends the rest of a block after a partial
                    // send.
                    const ssize_t n = ::send(sendFd, block.data() + done, kBlock - done, MSG_NOSIGNAL);
                    if (n <= 0) return;
                    done += size_t(n);
                }
            }
        });
        size_t total = 0;
        while (total < kTotal) {
            const ssize_t n = ::recv(receiveFd, buffer.data(), buffer.size(), 0);
            // Zero or an error ends the receive loop; the count check below then marks the round
            // as failed.
            if (n <= 0) break;
            total += size_t(n);
        }
        sender.join();
        state.PauseTiming();
        ::close(sendFd);
        ::close(receiveFd);
        state.ResumeTiming();
        if (total != kTotal) state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

// Real time, because the transfer runs on two threads, and 10 fixed rounds of 256 MiB each.
BENCHMARK(BM_Loopback_Socket2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Loopback_Bare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.timeOf("BM_Loopback_Socket2");
    const double bare = reporter.timeOf("BM_Loopback_Bare");
    if (ours > 0 && bare > 0)
        std::printf("\nSocket2 throughput / bare send-recv throughput: %.2f (goal >= 0.8)\n", bare / ours);
    benchmark::Shutdown();
    return 0;
}
