// Reading and writing certificate-like XML (DER rendered as sequences, integers, object
// identifiers and Base64 octets) against libxml2's xmlReadMemory and xmlDocDumpMemory, at
// 1 MiB and 16 MiB (and 4 MiB, to see growth past the caches). Goal: each at least half of libxml2's throughput at both sizes, and
// time growing linearly with size. Run with --benchmark_repetitions=3 for medians.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <string>

#include "../RatioReporter.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "text/xml/TreeNode.h"

namespace {

// Produces n Base64-alphabet characters that depend only on the seed, so every run builds
// identical text; each step advances a linear congruential state and uses bits 16 to 21 as an
// index from 0 to 63.
std::string base64Of(uint32_t seed, uint32_t n) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += alphabet[(seed >> 16) & 63];
    }
    return text;
}

// One certificate as the ASN.1 code writes it, indented as our writer indents.
std::string certificate(uint32_t serial) {
    std::string c;
    // Indents four spaces per depth and ends every line in CRLF; for example, depth 3 puts 12
    // spaces before the text.
    const auto line = [&c](int depth, const std::string& text) { c += std::string(depth * 4, ' ') + text + "\r\n"; };
    line(1, "<sequence>");
    line(2, "<sequence>");
    line(3, "<contextSpecific tag=\"0\" constructed=\"1\">");
    line(4, "<int>02</int>");
    line(3, "</contextSpecific>");
    line(3, "<int>" + std::to_string(1000003u * serial) + "</int>");
    line(3, "<sequence>");
    line(4, "<oid>1.2.840.113549.1.1.11</oid>");
    line(4, "<null />");
    line(3, "</sequence>");
    for (const char* oid : {"2.5.4.6", "2.5.4.10", "2.5.4.3"}) {
        line(3, "<set>");
        line(4, "<sequence>");
        line(5, std::string("<oid>") + oid + "</oid>");
        line(5, "<printable>Plandora Test " + std::to_string(serial) + "</printable>");
        line(4, "</sequence>");
        line(3, "</set>");
    }
    line(3, "<sequence>");
    line(4, "<utctime>260101000000Z</utctime>");
    line(4, "<utctime>360101000000Z</utctime>");
    line(3, "</sequence>");
    // The payloads in one certificate are seeded with serial, serial + 7 and serial + 3, so each
    // string gets its own seed.
    line(3, "<bits n=\"2160\">" + base64Of(serial, 360) + "</bits>");
    line(3, "<contextSpecific tag=\"3\" constructed=\"1\">");
    line(4, "<octets>" + base64Of(serial + 7, 48) + "</octets>");
    line(3, "</contextSpecific>");
    line(2, "</sequence>");
    line(2, "<bits>" + base64Of(serial + 3, 344) + "</bits>");
    line(1, "</sequence>");
    return c;
}

// Builds each size's document once and caches it in a static array indexed by mebibytes, so only
// arguments 0 to 16 are valid; an empty slot means not yet built, and benchmarks at the same size
// reuse the text instead of rebuilding it.
const std::string& document(int mebibytes) {
    static std::string texts[17];
    std::string& text = texts[mebibytes];
    if (text.empty()) {
        text = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<sequence>\r\n";
        const size_t wanted = size_t(mebibytes) << 20;
        // Appends whole certificates while the text is more than 16 bytes short of the target, for
        // example 1,048,576 bytes at 1 MiB, so the final size can pass the target by up to one
        // certificate plus the closing tag.
        for (uint32_t serial = 1; text.size() + 16 < wanted; ++serial) text += certificate(serial);
        text += "</sequence>\r\n";
    }
    return text;
}

void parseOurs(benchmark::State& state) {
    const std::string& text = document(int(state.range(0)));
    StringBuffer sb;
    // Copies the text into a StringBuffer before the timed loop, so the copy is not measured.
    sb.appendN(text.data(), uint32_t(text.size()));
    LogNull log;
    for (auto _ : state) {
        TreeNode* root = nullptr;
        TreeNode::parseXmlString(sb, &log, nullptr, root, true, false, false);
        benchmark::DoNotOptimize(root);
        // Freeing the tree inside the loop stops memory from piling up across iterations, and it
        // charges teardown to this parser just as xmlFreeDoc is charged to libxml2.
        root->deleteTree();
    }
    // Reports input bytes times iterations, so the bytes per second figures for the two parsers
    // can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void parseLibxml2(benchmark::State& state) {
    const std::string& text = document(int(state.range(0)));
    for (auto _ : state) {
        // XML_PARSE_NOBLANKS drops whitespace-only text nodes; the name is used only as the
        // document's URL, and nothing is read from disk.
        xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "cert.xml", nullptr, XML_PARSE_NOBLANKS);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void writeOurs(benchmark::State& state) {
    const std::string& text = document(int(state.range(0)));
    StringBuffer sb;
    sb.appendN(text.data(), uint32_t(text.size()));
    LogNull log;
    TreeNode* root = nullptr;
    // Parses once before the loop, so only serialization is timed and the same tree is written on
    // every iteration.
    TreeNode::parseXmlString(sb, &log, nullptr, root, true, false, false);
    for (auto _ : state) {
        StringBuffer out;
        root->serializeXml(out, 0, 0, false);
        benchmark::DoNotOptimize(out.getString());
    }
    root->deleteTree();
    // Counts input bytes rather than output bytes, so both writers are credited the same amount
    // per iteration however much each one emits.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void writeLibxml2(benchmark::State& state) {
    const std::string& text = document(int(state.range(0)));
    // Parses with the same options as the libxml2 parse benchmark.
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "cert.xml", nullptr, XML_PARSE_NOBLANKS);
    for (auto _ : state) {
        xmlChar* out = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &out, &size);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
    }
    xmlFreeDoc(doc);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void printSummary(const RatioReporter& times) {
    std::printf("\nThroughput as a fraction of libxml2's (goal >= 0.5), and time growth from 1 to 16 MiB:\n");
    for (const char* what : {"Parse", "Write"}) {
        for (int size : {1, 16}) {
            const double ours = times.timeOf(std::string("BM_") + what + "_Ours/" + std::to_string(size));
            const double peer = times.timeOf(std::string("BM_") + what + "_Libxml2/" + std::to_string(size));
            // Both sides process the same bytes, so peer / ours equals our throughput divided by
            // libxml2's; for example, 20 ms against 10 ms prints 0.50, which just meets the goal.
            // A row is printed only when both times are positive.
            if (ours > 0 && peer > 0) std::printf("  %-6s %2d MiB  %.2f\n", what, size, peer / ours);
        }
        // Past the caches (4 MiB and up) linear time grows as the size does.
        for (const char* who : {"Ours", "Libxml2"}) {
            const std::string name = std::string("BM_") + what + "_" + who + "/";
            const double small = times.timeOf(name + "1");
            const double middle = times.timeOf(name + "4");
            const double large = times.timeOf(name + "16");
            // For example, 10 ms at 1 MiB and 160 ms at 16 MiB prints 16.0, which is linear
            // growth.
            if (small > 0 && middle > 0 && large > 0)
                std::printf("  %-6s %-8s time growth 1 -> 16 MiB: %.1f, 4 -> 16 MiB: %.1f (linear: 16, 4)\n", what, who,
                            large / small, large / middle);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Sets up libxml2's global parser state once before any benchmark runs; it is released with
    // xmlCleanupParser at the end.
    xmlInitParser();
    // Registers four benchmarks per size, twelve in all, named so that printSummary can find them
    // as name/size.
    for (int size : {1, 4, 16}) {
        benchmark::RegisterBenchmark("BM_Parse_Ours", parseOurs)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Parse_Libxml2", parseLibxml2)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Write_Ours", writeOurs)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Write_Libxml2", writeLibxml2)->Arg(size)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter times;
    // Passing the RatioReporter as the display reporter lets it record each benchmark's time, and
    // printSummary reads those times afterwards.
    benchmark::RunSpecifiedBenchmarks(&times);
    printSummary(times);
    benchmark::Shutdown();
    xmlCleanupParser();
    return 0;
}
