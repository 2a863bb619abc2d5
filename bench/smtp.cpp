// One SMTP transaction of a 20 MiB message (76-column lines, one in ten beginning
// with ".") to an in-process loopback sink, against a plain send() loop of the same
// stuffed bytes to the same sink, in the same run. Both end when the sink's 250 for
// the terminator has arrived. Prints the time ratio (goal <= 1.3).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "RatioReporter.h"
#include "SmtpSink.h"
#include "email/smtp/DotStuffing.h"
#include "email/smtp/SmtpConnImpl.h"
#include "pki/store/SystemCerts.h"
#include "foundation/ClsStringArray.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogNull.h"
#include "foundation/SocketParams.h"

namespace {

// The builder stops at the first line that reaches this size, so the text runs a little over: 18
// header bytes plus 275,941 lines of 76 bytes give 20,971,534 bytes.
constexpr size_t kMessageBytes = 20u * 1024 * 1024;

const std::string& message() {
    // Built once by a static initializer and shared by both benchmarks, so the two sides send the
    // same bytes and neither pays for making them.
    static const std::string text = [] {
        std::string m = "Subject: bench\r\n\r\n";
        for (size_t line = 0; m.size() < kMessageBytes; ++line) {
            // 74 copies of one letter, cycling from a to z by line number; with CR LF each line is
            // 76 bytes.
            std::string l(74, 'a' + char(line % 26));
            if (line % 10 == 0) l[0] = '.';
            m += l + "\r\n";
        }
        return m;
    }();
    return text;
}

void BM_Transaction_Smtp(benchmark::State& state) {
    const std::string& text = message();
    StringBuffer mime;
    mime.appendN(text.data(), uint32_t(text.size()));
    for (auto _ : state) {
        state.PauseTiming();
        uint16_t port = 0;
        // A new listener and sink thread for each round, set up with the clock paused; the round
        // then waits in sink.join() for serveOne to return.
        const int listener = listenLoopback(port);
        std::thread sink(serveOne, listener);
        bool ok = false;
        {
            SmtpConnImpl smtp;
            SystemCertsHolder certs;
            LogNull log;
            XString user, password, token, domain, method;
            SocketParams sp;
            smtp.setEhloName("bench");
            smtp.SmtpConnect("127.0.0.1", port, user, password, token, domain, method, false, 30000, 30000,
                             nullptr, certs.getSystemCerts(), SmtpProxies(), sp, log);
            ExtPtrArray recipients;
            recipients.ownsItems = true;
            recipients.appendPtr(StringBuffer::createNewFromStr("to@example.com"));
            StringBuffer sender("me@example.com");
            ClsStringArray bad, good;
            int accepted, tried;
            bool reconnect;
            // Only smtpSendMime is timed; connecting and the greeting fall in the paused span, as
            // they do in the bare benchmark.
            state.ResumeTiming();
            ok = smtp.smtpSendMime(sender, recipients, mime, sp, log, "", bad, good, accepted, tried, reconnect);
            state.PauseTiming();
        }
        sink.join();
        ::close(listener);
        state.ResumeTiming();
        if (!ok) state.SkipWithError("transaction failed");
    }
    // Both benchmarks count the unstuffed text length, so their byte rates describe the same
    // payload.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Transaction_Bare(benchmark::State& state) {
    const std::string& text = message();
    DataBuffer stuffed;
    // Stuffing and the terminator are done once, outside the loop, so the bare side times only the
    // transfer of already stuffed bytes.
    dotStuffData(reinterpret_cast<const unsigned char*>(text.data()), uint32_t(text.size()), stuffed);
    stuffed.append("\r\n.\r\n", 5);
    for (auto _ : state) {
        state.PauseTiming();
        uint16_t port = 0;
        const int listener = listenLoopback(port);
        std::thread sink(serveOne, listener);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        char reply[64];
        ::recv(fd, reply, sizeof reply, 0);   // the greeting
        state.ResumeTiming();
        // The timed span is DATA, its reply, the stuffed body with its terminator, and the reply
        // to that terminator.
        sendAll(fd, "DATA\r\n", 6);
        ::recv(fd, reply, sizeof reply, 0);
        const bool ok = sendAll(fd, reinterpret_cast<const char*>(stuffed.getData()), stuffed.getSize());
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        state.PauseTiming();
        ::close(fd);
        sink.join();
        ::close(listener);
        state.ResumeTiming();
        // A round fails if the body was not fully sent, or the final reply is shorter than 3 bytes
        // or does not begin with 250.
        if (!ok || n < 3 || memcmp(reply, "250", 3) != 0) state.SkipWithError("bare transfer failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Real time, because the work is spread over the sink thread and the kernel, and 20 fixed rounds
// for each side.
BENCHMARK(BM_Transaction_Smtp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_Transaction_Bare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.timeOf("BM_Transaction_Smtp");
    const double bare = reporter.timeOf("BM_Transaction_Bare");
    // The ratio ours / bare is printed only when both times are positive; 390 ms against 300 ms
    // gives 1.30, just at the goal.
    if (ours > 0 && bare > 0)
        std::printf("\nSMTP transaction time / plain send() loop time: %.2f (goal <= 1.3)\n", ours / bare);
    benchmark::Shutdown();
    return 0;
}
