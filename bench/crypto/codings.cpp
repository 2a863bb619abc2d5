// Base64 throughput of the library, unbroken and with MIME line breaks, against
// OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock on the same 1 MiB in the same run.
// The goal is 1 GB/s each way; the program prints the speeds and the ratios.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../RatioReporter.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

// 1 MiB of binary input. Every run counts these bytes, decodes included, so all rows compare the
// same amount of data.
constexpr size_t kSize = 1 << 20;

std::vector<uint8_t> input() {
    std::vector<uint8_t> m(kSize);
    uint32_t x = 1;
    // Each step of a fixed multiply-add recurrence gives its top byte, so each call yields the
    // same 1 MiB.
    for (auto& b : m) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return m;
}

// Encodes once, outside the timing, to give the decode runs their text: 1048576 bytes make 349526
// groups, 1398104 characters without line breaks.
std::string encoded(bool lineBreaks) {
    const auto m = input();
    StringBuffer out;
    if (lineBreaks) ContentCoding().encodeBase64(m.data(), kSize, out);
    else ContentCoding::encodeBase64NoCrLf(m.data(), kSize, out);
    return std::string(out.getString(), out.getSize());
}

void oursEncode(benchmark::State& state, bool lineBreaks) {
    const auto m = input();
    ContentCoding coding;
    for (auto _ : state) {
        // A new output buffer per iteration starts each pass empty and keeps the growth of the
        // text inside the timing.
        StringBuffer out;
        if (lineBreaks) coding.encodeBase64(m.data(), kSize, out);
        else ContentCoding::encodeBase64NoCrLf(m.data(), kSize, out);
        benchmark::DoNotOptimize(out.getString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void oursDecode(benchmark::State& state, bool lineBreaks) {
    const std::string text = encoded(lineBreaks);
    for (auto _ : state) {
        DataBuffer out;
        // The same decode call takes both texts, so the line-break row times how it handles breaks
        // in its input.
        ContentCoding::decodeBase64(text.data(), static_cast<uint32_t>(text.size()), out);
        benchmark::DoNotOptimize(out.getData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void opensslEncode(benchmark::State& state) {
    const auto m = input();
    // 349525 * 4 + 8 = 1398108 bytes hold the 1398104 characters and the NUL that EVP_EncodeBlock
    // writes after them.
    std::vector<unsigned char> out(kSize / 3 * 4 + 8);
    for (auto _ : state) {
        EVP_EncodeBlock(out.data(), m.data(), static_cast<int>(kSize));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void opensslDecode(benchmark::State& state) {
    // OpenSSL decodes only the unbroken text, and both of our decode rows are divided by this one
    // run.
    const std::string text = encoded(false);
    // EVP_DecodeBlock writes three bytes per four characters, padding included: 1048578 for this
    // text, within kSize + 8.
    std::vector<unsigned char> out(kSize + 8);
    for (auto _ : state) {
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

// Every run handles kSize bytes of binary data, so bytes per nanosecond are GB/s.
void printSummary(const RatioReporter& times) {
    std::printf("\nBase64 speed in GB/s of binary data (goal 1.0), and as a fraction of OpenSSL:\n");
    const auto line = [&](const char* what, const char* mine, const char* theirs) {
        const auto ours = times.times.find(mine);
        if (ours == times.times.end()) return;
        // kSize over ns is bytes per ns, that is GB/s: 1048576 bytes in 524288 ns prints as 2.00.
        std::printf("  %-28s %.2f GB/s", what, kSize / ours->second);
        // The OpenSSL fraction is printed only when its run is present; with the same bytes on
        // both sides, the inverse ratio of times is the ratio of speeds.
        if (const auto peer = times.times.find(theirs); peer != times.times.end())
            std::printf("  (%.2f of OpenSSL)", peer->second / ours->second);
        std::printf("\n");
    };
    line("encode, no line breaks", "ours/encode", "openssl/encode");
    line("encode, CR LF every 76", "ours/encodeLines", "openssl/encode");
    line("decode, no line breaks", "ours/decode", "openssl/decode");
    line("decode, CR LF every 76", "ours/decodeLines", "openssl/decode");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("ours/encode", [](benchmark::State& s) { oursEncode(s, false); });
    benchmark::RegisterBenchmark("ours/encodeLines", [](benchmark::State& s) { oursEncode(s, true); });
    benchmark::RegisterBenchmark("openssl/encode", opensslEncode);
    benchmark::RegisterBenchmark("ours/decode", [](benchmark::State& s) { oursDecode(s, false); });
    benchmark::RegisterBenchmark("ours/decodeLines", [](benchmark::State& s) { oursDecode(s, true); });
    benchmark::RegisterBenchmark("openssl/decode", opensslDecode);
    benchmark::Initialize(&argc, argv);
    RatioReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    printSummary(times);
    benchmark::Shutdown();
    return 0;
}
