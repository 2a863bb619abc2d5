// SendEmail of a message with a 20 MiB attachment through the public classes to an
// in-process loopback sink, against /usr/bin/python3 building the same message with
// email.message.EmailMessage and sending it with smtplib to the same sink, in the same
// run. Both times cover building the message and the whole SMTP conversation; Python's
// excludes its interpreter start, which it measures itself. Prints the time ratio (goal
// <= 0.5) and the growth of this process's peak memory during the first send against
// the size of the rendered message (goal <= 6).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "RatioReporter.h"
#include "SmtpSink.h"
#include "email/api/ClsEmail.h"
#include "email/api/ClsMailMan.h"
#include "email/api/TvMail.h"
#include "foundation/LogNull.h"
#include "foundation/XString.h"

namespace {

// The write loop below fills the file in 1 MiB blocks, so 20 MiB is exactly twenty of them.
constexpr size_t kAttachmentBytes = 20u * 1024 * 1024;

// The file is made on the first call only: the function-local static runs the lambda once, and
// every later call returns the same path. Its directory is unique under TMPDIR, or under /tmp when
// TMPDIR is unset. The process aborts if that directory cannot be made.
const std::string& attachmentPath() {
    static const std::string path = [] {
        std::string p = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/plandora-bench-XXXXXX");
        // mkdtemp rewrites the six X's in place, so it needs the string's writable buffer rather
        // than a copy.
        if (!mkdtemp(p.data())) std::abort();
        p += "/informe.pdf";
        std::ofstream out(p, std::ios::binary);
        std::string block(1 << 20, '\0');
        uint32_t x = 12345;
        for (size_t written = 0; written < kAttachmentBytes; written += block.size()) {
            // Each byte is the top byte of a 32-bit state advanced by a multiply-and-add step from
            // a fixed seed, so the attachment is the same on every run.
            for (char& c : block) c = char((x = x * 1103515245u + 12345u) >> 24);
            out.write(block.data(), std::streamsize(block.size()));
        }
        return p;
    }();
    return path;
}

// ru_maxrss is a high-water mark, in KiB on Linux. It never drops, so a later send shows growth
// only if it goes past an earlier peak. For that reason only the first send is recorded.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A value of -1 means the growth has not been noted yet. The first sendOurs call replaces it, and
// main prints the memory line only after a send has set g_renderedBytes.
long g_peakGrowthKiB = -1;
size_t g_renderedBytes = 0;

// The W-suffixed API takes UTF-16, so the UTF-8 path is converted through XString.
std::u16string wide(const std::string& utf8) {
    XString x;
    x.setFromUtf8(utf8.c_str());
    return x.getWideStr();
}

// The first call notes the peak memory growth since peakBefore, then the rendered size.
bool sendOurs(uint16_t port, long peakBefore) {
    // The manager and the message are built anew on every call, so loading the attachment and
    // building the message fall inside the measured time.
    TvMailManW mailman;
    TvEmailW email;
    mailman.put_SmtpHost(u"127.0.0.1");
    mailman.put_SmtpPort(port);
    email.put_Charset(u"utf-8");
    email.put_FromName(u"Núñez");
    email.put_FromAddress(u"me@example.com");
    TvString type;
    // The content type written into type is not used.
    if (!email.AddFileAttachment(wide(attachmentPath()).c_str(), type)) return false;
    email.put_Subject(u"Informe anual");
    email.put_Body(u"Adjunto el informe.");
    email.AddTo(u"Ana", u"to@example.com");
    const bool sent = mailman.SendEmail(email);
    // The peak is read before the message is rendered again, so the memory of that second
    // rendering does not count in the growth.
    if (g_peakGrowthKiB < 0) {
        g_peakGrowthKiB = peakKiB() - peakBefore;
        StringBuffer mime;
        LogNull quiet;
        // The same message is rendered again, with its log discarded, only to learn the size that
        // the ratio divides by.
        mailman.implementation()->renderToMime(*email.implementation(), mime, quiet);
        g_renderedBytes = mime.getSize();
    }
    return sent;
}

void BM_SendEmail_Ours(benchmark::State& state) {
    // Writing the 20 MiB file here keeps its creation out of the first iteration's time.
    attachmentPath();   // written before the first measurement
    for (auto _ : state) {
        uint16_t port = 0;
        // port starts at 0 and is read after listenLoopback, which fills it in. Each iteration
        // gets its own listener and a sink that serves one connection.
        const int listener = listenLoopback(port);
        std::thread sink(serveOne, listener);
        const long before = peakKiB();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = sendOurs(port, before);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The join waits until the sink has finished the conversation. It runs after the clock
        // stops, so it is not timed.
        sink.join();
        ::close(listener);
        // The benchmark uses manual time, so only the span around sendOurs counts: listener setup,
        // the thread and the join are left out.
        state.SetIterationTime(seconds);
        if (!ok) state.SkipWithError("SendEmail failed");
    }
}

// The script reads the whole attachment before starting its clock, so the file read and the
// interpreter start are outside the time it prints.
const char kPython[] = R"(
import smtplib, sys, time
from email.message import EmailMessage
path, port = sys.argv[1], int(sys.argv[2])
data = open(path, 'rb').read()
start = time.perf_counter()
m = EmailMessage()
m['From'] = 'Núñez <me@example.com>'
m['To'] = 'Ana <to@example.com>'
m['Subject'] = 'Informe anual'
m.set_content('Adjunto el informe.')
m.add_attachment(data, maintype='application', subtype='pdf', filename='informe.pdf')
with smtplib.SMTP('127.0.0.1', port) as s:
    s.send_message(m)
print(time.perf_counter() - start)
)";

void BM_SendEmail_Python(benchmark::State& state) {
    const std::string& path = attachmentPath();
    for (auto _ : state) {
        uint16_t port = 0;
        const int listener = listenLoopback(port);
        std::thread sink(serveOne, listener);
        // The shell expands the script from an environment variable inside double quotes, so its
        // quotes and newlines need no escaping. setenv must run before popen so that the child
        // inherits it.
        const std::string command = "/usr/bin/python3 -c \"$PLANDORA_BENCH_PY\" '" + path + "' " + std::to_string(port);
        setenv("PLANDORA_BENCH_PY", kPython, 1);
        FILE* pipe = popen(command.c_str(), "r");
        char line[64] = {};
        // The first line the script prints is its elapsed time in seconds. pclose waits for
        // python3 to exit before the sink is joined.
        const bool read = pipe && std::fgets(line, sizeof line, pipe);
        if (pipe) pclose(pipe);
        sink.join();
        ::close(listener);
        if (!read) {
            state.SkipWithError("python3 failed");
            break;
        }
        // The time comes from the script's own clock, so it is given in seconds, as
        // SetIterationTime expects.
        state.SetIterationTime(std::atof(line));
    }
}

BENCHMARK(BM_SendEmail_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_SendEmail_Python)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.timeOf("BM_SendEmail_Ours");
    const double python = reporter.timeOf("BM_SendEmail_Python");
    // Both times must be positive; a skipped or missing benchmark yields no ratio.
    if (ours > 0 && python > 0)
        std::printf("\nSendEmail time / Python EmailMessage + smtplib time: %.2f (goal <= 0.5)\n", ours / python);
    if (g_renderedBytes > 0)
        std::printf("Peak memory growth %.1f MiB for a %.1f MiB rendered message: %.2f x (goal <= 6)\n",
                    g_peakGrowthKiB / 1024.0, g_renderedBytes / 1048576.0,
                    g_peakGrowthKiB * 1024.0 / double(g_renderedBytes));
    // Only the attachment file is removed here.
    std::remove(attachmentPath().c_str());
    benchmark::Shutdown();
    return 0;
}
