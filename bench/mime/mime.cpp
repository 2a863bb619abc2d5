// MIME parsing plus decoding of every leaf (text into UTF-8) against GMime over the
// same corpus, and how writing and reading a To field and a Subject grow with their size.
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../MedianOfThree.h"
#include "../RatioReporter.h"
#include "../SideBySide.h"
#include "email/mime/MimeHeader.h"
#include "email/mime/MimeMessage2.h"
#include "email/mime/MimeParser.h"
#include "email/mime/Rfc822Address.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "text/Charset.h"

namespace {

// Messages are loaded once and sorted by path, because directory_iterator gives no fixed order.
// Every run then parses the same bytes in the same order.
const std::vector<std::string>& corpus() {
    static const std::vector<std::string> messages = [] {
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(MIME_CORPUS)) paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        std::vector<std::string> texts;
        for (const auto& p : paths) {
            std::ifstream f(p, std::ios::binary);
            // Each file is read whole, as raw bytes.
            texts.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        return texts;
    }();
    return messages;
}

// The byte total is summed afresh on each call. It feeds SetBytesProcessed, so the reported
// throughput is corpus input bytes per second for both sides.
int64_t corpusBytes() {
    int64_t n = 0;
    for (const auto& m : corpus()) n += static_cast<int64_t>(m.size());
    return n;
}

// Ours decodes every leaf into UTF-8 while it parses; the subject is read decoded.
size_t touchLeaves(const MimeMessage2& m) {
    // The sum covers this part's decoded body and, recursively, every sub-part's. It is kept only
    // so DoNotOptimize has a value that depends on all of them.
    size_t n = m.getBodyRef().getSize();
    for (int32_t i = 0; i < m.getNumParts(); ++i) n += touchLeaves(*m.getPart(i));
    return n;
}

void oursParse(benchmark::State& state) {
    LogNull log;
    for (auto _ : state) {
        size_t decoded = 0;
        for (const std::string& text : corpus()) {
            DataBuffer bytes;
            // The copy into a DataBuffer happens inside the timed loop for every message.
            bytes.append(text.data(), static_cast<uint32_t>(text.size()));
            MimeMessage2 m;
            loadMimeFromBytes(m, bytes, log);
            StringBuffer subject;
            // The decoded subject's size is added, matching the subject length that the GMime side
            // counts.
            m.getHeaderFieldDecoded("Subject", subject, log);
            decoded += touchLeaves(m) + subject.getSize();
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

// This is the g_mime_message_foreach callback. It skips anything that is not a GMimePart, writes
// the part's content to a memory stream through a filter stream, and adds the output length to the
// size_t that data points to.
void decodeGmimeLeaf(GMimeObject* parent, GMimeObject* part, gpointer data) {
    (void)parent;
    if (!GMIME_IS_PART(part)) return;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (!content) return;
    GMimeStream* out = g_mime_stream_mem_new();
    GMimeStream* filtered = g_mime_stream_filter_new(out);
    GMimeContentType* type = g_mime_object_get_content_type(part);
    const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
    if (g_mime_content_type_is_type(type, "text", "*") && charset && g_ascii_strcasecmp(charset, "utf-8") != 0) {
        GMimeFilter* convert = g_mime_filter_charset_new(charset, "utf-8");
        // If no filter can be made for the charset, the leaf is still written, just unconverted.
        if (convert) {
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), convert);
            // The filter stream keeps its own reference to the filter, so this one is dropped at
            // once.
            g_object_unref(convert);
        }
    }
    g_mime_data_wrapper_write_to_stream(content, filtered);
    // The flush pushes out output the filters still hold, before the length is read.
    g_mime_stream_flush(filtered);
    *static_cast<size_t*>(data) += g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out))->len;
    g_object_unref(filtered);
    g_object_unref(out);
}

void gmimeParse(benchmark::State& state) {
    for (auto _ : state) {
        size_t decoded = 0;
        for (const std::string& text : corpus()) {
            GMimeStream* stream =
                g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(text.data()), text.size());
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            // A message that fails to parse comes back null. It then adds nothing, but its parser
            // and stream are still released.
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            if (message) {
                const char* subject = g_mime_message_get_subject(message);
                decoded += subject ? std::char_traits<char>::length(subject) : 0;
                g_mime_message_foreach(message, decodeGmimeLeaf, &decoded);
                g_object_unref(message);
            }
            g_object_unref(parser);
            g_object_unref(stream);
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

// Display names cycle through four entries, and after every fifth address a bare one is added. For
// count 1000 that gives 1000 named addresses plus 200 bare ones (i = 4, 9, …, 999).
std::string toValue(int count) {
    static const char* names[] = {"Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez", "Ann Smith", "\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82w",
                                  "\"Doe, John\""};
    std::string v;
    for (int i = 0; i < count; ++i) {
        if (i) v += ", ";
        v += std::string(names[i % 4]) + " <user" + std::to_string(i) + "@example.com>";
        if (i % 5 == 4) v += ", bare" + std::to_string(i) + "@example.org";
    }
    return v;
}

std::string subjectValue(size_t bytes) {
    std::string v;
    while (v.size() < bytes) v += "Reuni\xC3\xB3n del a\xC3\xB1o pr\xC3\xB3ximo con el equipo de dise\xC3\xB1o ";
    return v;
}

// Writes the field for UTF-8, reads the written header back and, for address fields,
// parses the list.
void writeAndRead(const char* name, const std::string& value) {
    LogNull log;
    _tvCharset utf8;
    utf8.setByName("utf-8");
    const StringBuffer noClue;
    MimeHeader header;
    // The field is set, rendered as header text for the utf-8 charset, then loaded back into a
    // fresh header, so both writing and reading are timed together.
    header.setField(name, value.c_str(), log);
    StringBuffer text;
    header.getMimeHeader(text, nullptr, utf8, false, log);
    MimeHeader back;
    back.loadMimeHeaderText(text.getString(), text.getSize(), nullptr, 0, noClue, log);
    StringBuffer read;
    back.getFieldValue(name, read);
    if (std::string(name) == "To") {
        ExtPtrArray list;
        // With ownsItems set, the list frees the parsed addresses when it goes out of scope.
        list.ownsItems = true;
        createRfc822Addresses(read.getString(), list, true, log);
        benchmark::DoNotOptimize(list.getSize());
    }
    benchmark::DoNotOptimize(read.getSize());
}

// The field at ten times the size against the field at its size, in turn.
void growth(benchmark::State& state, const char* name, const std::string& small, const std::string& large) {
    // The large value is passed first and the small second. The counter named ratio, printed in
    // the summary, compares the two. A tenfold input at linear cost would give 10, against the
    // goal of 12.
    runSideBySide(state, 1, [&] { writeAndRead(name, large); }, [&] { writeAndRead(name, small); });
}

void printSummary(const RatioReporter& times) {
    const double ours = times.timeOf("BM_Parse_ours");
    const double gmime = times.timeOf("BM_Parse_gmime");
    std::printf("\nParse and decode every leaf, %zu messages, %.1f MB:\n", corpus().size(), corpusBytes() / 1e6);
    // Both sides parse the same bytes, so GMime's time over ours is our throughput as a fraction
    // of GMime's. For example, 40 ms for GMime against 50 ms for ours prints 0.80.
    if (ours > 0 && gmime > 0) std::printf("  throughput as a fraction of GMime's (goal >= 1.0): %.2f\n", gmime / ours);
    times.printCounter("Ten times the input takes this many times as long, each size in turn (goal <= 12)", "ratio");
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides, and both sizes of a field, get the same heap. Left to glibc's adaptive
    // mmap and trim thresholds, the larger field's memory goes back to the system after
    // every round and faults in again on the next, and its time grows with the page
    // faults (a hundred times over, not ten) rather than with the work done.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // Freed memory is returned to the system only once more than 512 MiB is free at the top of the
    // heap.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    g_mime_init();
    Psdk::setAnsiCodePage(1252);
    benchmark::RegisterBenchmark("BM_Parse_ours", oursParse)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Parse_gmime", gmimeParse)->Unit(benchmark::kMillisecond);
    // The field values are statics, built once before any timing. The capture-less lambdas reach
    // them without copying them into each run.
    static const std::string addresses = toValue(1000), moreAddresses = toValue(10000);
    benchmark::RegisterBenchmark("BM_ToField_1000_to_10000",
                                 [](benchmark::State& s) { growth(s, "To", addresses, moreAddresses); })
        ->Unit(benchmark::kMillisecond);
    static const std::string subject = subjectValue(10000), longerSubject = subjectValue(100000);
    benchmark::RegisterBenchmark("BM_Subject_10KB_to_100KB",
                                 [](benchmark::State& s) { growth(s, "Subject", subject, longerSubject); })
        ->Unit(benchmark::kMillisecond);
    UseMedianOfThree(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter times;
    // The summary reads the times that the reporter kept during the run.
    benchmark::RunSpecifiedBenchmarks(&times);
    printSummary(times);
    benchmark::Shutdown();
    g_mime_shutdown();
    return 0;
}
