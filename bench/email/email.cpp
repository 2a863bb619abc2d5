// The send path of an e-mail: build it with one attachment, render it, load the text
// back as the copy that is sent, render the copy; GMime does the same steps on the same
// message, the attachment decoded. Recipients added one by one, then rendered: the To
// field must be written once, not once per address.
//   bench_email                 the timings and their ratios
//   bench_email --peak-mb=N     one send with an N MB attachment in this process: the
//                               peak resident memory above where it started
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "../MedianOfThree.h"
#include "../RatioReporter.h"
#include "../SideBySide.h"
#include "email/message/Email2.h"
#include "email/message/EmailLoad.h"
#include "email/message/EmailRender.h"
#include "foundation/LogNull.h"
#include "pki/crypt/CryptoSettings2.h"

namespace {

// Incompressible bytes, so base64 and the decoders work as on a real file.
std::string attachmentOf(size_t megabytes) {
    std::string bytes(megabytes << 20, '\0');
    uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

size_t oursSend(const std::string& attachment) {
    LogNull log;
    std::unique_ptr<Email2> email(Email2::createNew());
    email->setCharsetByName("utf-8", log);
    email->setHeaderField("Subject", "Oferta", log);
    StringBuffer type;
    email->addAttachmentPart(Email2::createAttachmentFromData("big.bin", nullptr, attachment.data(),
                                                             static_cast<uint32_t>(attachment.size()), log),
                             type, log);
    DataBuffer body;
    body.append("Buenos días", 12);
    email->setBody(body, true, StringBuffer("text/plain"), nullptr, nullptr, log);
    StringBuffer text;
    assembleMimeBody(email.get(), email.get(), text, "TVX-", log, 0, false, false);
    std::unique_ptr<Email2> copy(createFromMimeText(text, true, false, CryptoSettings2(), nullptr, log, false));
    StringBuffer again;
    assembleMimeBody(copy.get(), copy.get(), again, "TVX-", log, 0, false, false);
    return again.getSize();
}

void decodeLeaf(GMimeObject*, GMimeObject* part, gpointer data) {
    if (!GMIME_IS_PART(part)) return;
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(part)), out);
    *static_cast<size_t*>(data) += g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out))->len;
    g_object_unref(out);
}

size_t gmimeSend(const std::string& attachment) {
    GMimeMessage* message = g_mime_message_new(TRUE);
    g_mime_message_set_subject(message, "Oferta", "utf-8");
    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
    GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(text, "Buenos días");
    g_mime_multipart_add(mixed, GMIME_OBJECT(text));
    GMimePart* file = g_mime_part_new_with_type("application", "octet-stream");
    g_mime_part_set_filename(file, "big.bin");
    GMimeStream* bytes = g_mime_stream_mem_new_with_buffer(attachment.data(), attachment.size());
    GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(bytes, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(file, content);
    g_mime_part_set_content_encoding(file, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_multipart_add(mixed, GMIME_OBJECT(file));
    g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));

    GMimeStream* rendered = g_mime_stream_mem_new();
    g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, rendered);
    g_mime_stream_seek(rendered, 0, GMIME_STREAM_SEEK_SET);
    GMimeParser* parser = g_mime_parser_new_with_stream(rendered);
    GMimeMessage* copy = g_mime_parser_construct_message(parser, nullptr);
    size_t decoded = 0;
    g_mime_message_foreach(copy, decodeLeaf, &decoded);
    GMimeStream* again = g_mime_stream_mem_new();
    g_mime_object_write_to_stream(GMIME_OBJECT(copy), nullptr, again);
    const size_t size = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(again))->len;

    for (gpointer object : {gpointer(again), gpointer(copy), gpointer(parser), gpointer(rendered), gpointer(mixed),
                            gpointer(file), gpointer(content), gpointer(bytes), gpointer(text), gpointer(message)})
        g_object_unref(object);
    return size + decoded;
}

void SendPath(benchmark::State& state) {
    const std::string attachment = attachmentOf(static_cast<size_t>(state.range(0)));
    runSideBySide(state, 1, [&] { benchmark::DoNotOptimize(oursSend(attachment)); },
                  [&] { benchmark::DoNotOptimize(gmimeSend(attachment)); });
}

void SendPathGrowth(benchmark::State& state) {
    const std::string small = attachmentOf(2), large = attachmentOf(20);
    runSideBySide(state, 1, [&] { benchmark::DoNotOptimize(oursSend(large)); },
                  [&] { benchmark::DoNotOptimize(oursSend(small)); });
}

size_t addAndRender(int recipients) {
    LogNull log;
    std::unique_ptr<Email2> email(Email2::createNew());
    for (int i = 0; i < recipients; ++i) {
        const std::string address = "person" + std::to_string(i) + "@example.com";
        email->addRecipient(1, "Person", address.c_str(), log);
    }
    StringBuffer text;
    assembleMimeBody(email.get(), email.get(), text, "TVX-", log, 0, false, false);
    return text.getSize();
}

void RecipientsGrowth(benchmark::State& state) {
    runSideBySide(state, 1, [] { benchmark::DoNotOptimize(addAndRender(10000)); },
                  [] { benchmark::DoNotOptimize(addAndRender(1000)); });
}

// Resident set now, in kB, from the kernel's own count.
long residentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

int peak(size_t megabytes) {
    const std::string attachment = attachmentOf(megabytes);
    const long start = residentKb();
    oursSend(attachment);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double above = double(usage.ru_maxrss - start) / 1024.0;
    std::printf("%zu MB attachment: peak %.1f MB above the start, %.2f times the attachment (goal <= 4)\n", megabytes,
                above, above / double(megabytes));
    return 0;
}

void printSummary(const RatioReporter& times) {
    times.printCounter("Send path against GMime, each in turn (time ratio, goal <= 1.0)", "ratio", "OursVsGmime");
    times.printCounter("Ten times the input takes this many times as long, each size in turn (goal <= 12)", "ratio", "_to_");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], "--peak-mb=", 10) == 0) return peak(std::stoul(argv[1] + 10));
    // Both sides get the same heap. Left to glibc's adaptive mmap and trim thresholds,
    // once GMime is initialised every large block of either side comes as fresh pages
    // that fault in on each round, and a time depends on what ran before it more than
    // on the work done: on this kind of machine a fault costs as much as encoding a
    // kilobyte.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    g_mime_init();
    benchmark::RegisterBenchmark("BM_SendPath_OursVsGmime", SendPath)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SendPath_2MB_to_20MB", SendPathGrowth)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Recipients_1000_to_10000", RecipientsGrowth)->Unit(benchmark::kMillisecond);
    UseMedianOfThree(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    printSummary(times);
    benchmark::Shutdown();
    g_mime_shutdown();
    return 0;
}
