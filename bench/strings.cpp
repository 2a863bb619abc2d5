// StringBuffer against std::string in one run: appends one byte at a time and in 1 KiB
// pieces, replaceAll over a large text, splitting a large text into lines. Prints the
// time ratio of each pair (StringBuffer / std::string) and, for replace and split, how
// time grows from 1 MiB to 10 MiB of input (10 means linear). On a shared machine run
// it with --benchmark_repetitions=5: the ratios then use the medians.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

namespace {

constexpr int64_t kMiB = 1 << 20;

// Mail-like text: lines of 60 to 99 bytes ending in CR LF, with "fox" now and then.
const std::string& sampleText(int64_t size) {
    // One text per size, built on first request and kept for the run; std::map keeps its elements
    // in place, so a returned reference stays valid when another size is added.
    static std::map<int64_t, std::string> texts;
    std::string& text = texts[size];
    if (text.empty()) {
        // A fixed seed makes the text the same on every run, and the 1 MiB text is the first MiB
        // of the 10 MiB one.
        uint32_t seed = 12345;
        while (int64_t(text.size()) < size) {
            seed = seed * 1103515245 + 12345;
            // seed >> 16 is at most 65535, so lineLength is 60 to 99.
            const int lineLength = 60 + int(seed >> 16) % 40;
            for (int i = 0; i < lineLength; ++i) text += char('a' + (seed >> (i % 16)) % 26);
            // Lines whose seed is a multiple of 3 get a phrase ending in fox, which gives
            // replaceAll its matches.
            if (seed % 3 == 0) text += " the quick brown fox";
            text += "\r\n";
        }
        // The cut makes the size exact, so the last line may end without CR LF.
        text.resize(size_t(size));
    }
    return text;
}

void BM_AppendByte_StringBuffer(benchmark::State& state) {
    for (auto _ : state) {
        // A new buffer for each round, so every growth step from empty is timed.
        StringBuffer sb;
        for (int64_t i = 0; i < state.range(0); ++i) sb.appendChar(char(i));
        benchmark::DoNotOptimize(sb.getString());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_AppendByte_StdString(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int64_t i = 0; i < state.range(0); ++i) s.push_back(char(i));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Append1KiB_StringBuffer(benchmark::State& state) {
    const std::string piece(1024, 'p');
    for (auto _ : state) {
        StringBuffer sb;
        // Every argument is a multiple of 1024, so exactly range(0) bytes are appended.
        for (int64_t n = 0; n < state.range(0); n += 1024) sb.appendN(piece.data(), 1024);
        benchmark::DoNotOptimize(sb.getString());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Append1KiB_StdString(benchmark::State& state) {
    const std::string piece(1024, 'p');
    for (auto _ : state) {
        std::string s;
        for (int64_t n = 0; n < state.range(0); n += 1024) s.append(piece.data(), 1024);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ReplaceAll_StringBuffer(benchmark::State& state) {
    const std::string& text = sampleText(state.range(0));
    for (auto _ : state) {
        // Each round refills sb from the text with the clock paused, so only the replacement is
        // timed.
        state.PauseTiming();
        StringBuffer sb;
        sb.appendN(text.data(), uint32_t(text.size()));
        state.ResumeTiming();
        // Each hit grows the text by 6 bytes, since wolverine is 9 bytes against the 3 of fox.
        benchmark::DoNotOptimize(sb.replaceAll("fox", "wolverine"));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ReplaceAll_StdString(benchmark::State& state) {
    const std::string& text = sampleText(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::string s = text;
        state.ResumeTiming();
        std::string result;
        // One forward pass into a second string; the reserve covers only the input length, so the
        // 6 extra bytes per hit may still make it grow.
        result.reserve(s.size());
        size_t from = 0;
        for (size_t hit = s.find("fox"); hit != std::string::npos; hit = s.find("fox", from)) {
            result.append(s, from, hit - from).append("wolverine");
            // The next search starts past this hit, so matches never overlap.
            from = hit + 3;
        }
        result.append(s, from, std::string::npos);
        s.swap(result);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SplitLines_StringBuffer(benchmark::State& state) {
    StringBuffer sb;
    // Filled once, outside the loop; every round splits the same buffer.
    sb.appendN(sampleText(state.range(0)).data(), uint32_t(state.range(0)));
    for (auto _ : state) {
        ExtPtrArray lines;
        StringBuffer::splitIntoLines(sb, lines);
        benchmark::DoNotOptimize(lines.getSize());
        // Freeing the lines is paused so that only the split is timed; the std::string side below
        // does the same.
        state.PauseTiming();
        lines.removeAllSbs();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SplitLines_StdString(benchmark::State& state) {
    const std::string& text = sampleText(state.range(0));
    for (auto _ : state) {
        std::vector<std::string> lines;
        size_t start = 0;
        // i runs up to text.size() inclusive so a last line without an ending is kept; CR LF, a
        // lone CR and a lone LF each end one line, so ab CR LF cd gives ab and cd, while ab CR LF
        // gives ab and an empty last line.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
            lines.emplace_back(text, start, i - start);
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
        benchmark::DoNotOptimize(lines.size());
        state.PauseTiming();
        lines.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Arguments of 64 KiB, 1 MiB and 16 MiB; each appears in the run name as a suffix such as
// /1048576.
BENCHMARK(BM_AppendByte_StringBuffer)->Arg(64 << 10)->Arg(kMiB)->Arg(16 * kMiB);
BENCHMARK(BM_AppendByte_StdString)->Arg(64 << 10)->Arg(kMiB)->Arg(16 * kMiB);
BENCHMARK(BM_Append1KiB_StringBuffer)->Arg(64 << 10)->Arg(kMiB)->Arg(16 * kMiB);
BENCHMARK(BM_Append1KiB_StdString)->Arg(64 << 10)->Arg(kMiB)->Arg(16 * kMiB);
BENCHMARK(BM_ReplaceAll_StringBuffer)->Arg(kMiB)->Arg(10 * kMiB);
BENCHMARK(BM_ReplaceAll_StdString)->Arg(kMiB)->Arg(10 * kMiB);
BENCHMARK(BM_SplitLines_StringBuffer)->Arg(kMiB)->Arg(10 * kMiB);
BENCHMARK(BM_SplitLines_StdString)->Arg(kMiB)->Arg(10 * kMiB);

void printStringRatios(const RatioReporter& reporter) {
    reporter.printPairRatios("StringBuffer / std::string", "StringBuffer", "StdString");
    std::printf("\nGrowth from 1 MiB to 10 MiB of input (10.0 is linear):\n");
    for (const char* base : {"BM_ReplaceAll_StringBuffer", "BM_SplitLines_StringBuffer",
                             "BM_ReplaceAll_StdString", "BM_SplitLines_StdString"}) {
        // The keys are run names, the base name, a slash and the size in bytes, as the benchmark
        // library forms them for Arg values.
        const auto small = reporter.times.find(std::string(base) + "/" + std::to_string(kMiB));
        const auto large = reporter.times.find(std::string(base) + "/" + std::to_string(10 * kMiB));
        if (small != reporter.times.end() && large != reporter.times.end()) {
            // base + 3 drops the BM_ prefix. 2 ms at 1 MiB against 100 ms at 10 MiB would print
            // 50.0, far past linear.
            std::printf("  %-40s %.1f\n", base + 3, large->second / small->second);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Without this, glibc's adaptive mmap and trim thresholds make a run's time depend on
    // what ran before it (page faults on returned memory); both sides get the same heap.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // With the mmap threshold at 256 MiB, buffers of up to 16 MiB and their growth come from the
    // heap, and the 512 MiB trim threshold keeps freed memory from going back to the system
    // between rounds.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printStringRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
