// The library's inflate decoder against zlib's inflate in the same run, on 50 MiB of
// text compressed by zlib at level 6. Prints the throughput ratio (library / zlib,
// higher is faster; the goal is 0.8 or more) from CPU times, the medians when run with
// --benchmark_repetitions.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/InflateState.h"
#include "foundation/LogNull.h"
#include "foundation/OutputDataBuffer.h"

namespace {

constexpr size_t kTextSize = 50u << 20;

// Words of a made-up language with a skewed frequency, in lines and sentences:
// compresses about as well as ordinary prose.
std::vector<unsigned char> makeText() {
    std::mt19937 random(11);
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i) {
        std::string word;
        const int length = 2 + static_cast<int>(random() % 9);
        for (int j = 0; j < length; ++j) word += static_cast<char>('a' + random() % 26);
        words.push_back(word);
    }
    std::vector<unsigned char> text;
    text.reserve(kTextSize);
    size_t line = 0;
    while (text.size() < kTextSize) {
        const double u = std::generate_canonical<double, 32>(random);
        const std::string& word = words[static_cast<size_t>(u * u * u * words.size())];
        text.insert(text.end(), word.begin(), word.end());
        line += word.size() + 1;
        if (line > 70) {
            text.push_back('.');
            text.push_back('\n');
            line = 0;
        } else {
            text.push_back(' ');
        }
    }
    text.resize(kTextSize);
    return text;
}

const std::vector<unsigned char>& compressedText() {
    static const std::vector<unsigned char> compressed = [] {
        const std::vector<unsigned char> text = makeText();
        uLongf size = compressBound(static_cast<uLong>(text.size()));
        std::vector<unsigned char> out(size);
        compress2(out.data(), &size, text.data(), static_cast<uLong>(text.size()), 6);
        out.resize(size);
        return out;
    }();
    return compressed;
}

void BM_Inflate_Library(benchmark::State& state) {
    const std::vector<unsigned char>& in = compressedText();
    DataBuffer target;
    target.ensureBuffer(static_cast<uint32_t>(kTextSize + 1024));
    std::memset(target.getData(), 0, target.getCapacity());   // both sides write to touched pages
    LogNull log;
    for (auto _ : state) {
        target.clear();
        OutputDataBuffer out(&target);
        InflateState inflater;
        uint32_t leftover = 0;
        if (!inflater.inflateBlock(in.data(), static_cast<uint32_t>(in.size()), leftover, out, nullptr, log) ||
            target.getSize() != kTextSize) {
            state.SkipWithError("inflate failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextSize));
}

void BM_Inflate_Zlib(benchmark::State& state) {
    const std::vector<unsigned char>& in = compressedText();
    std::vector<unsigned char> out(kTextSize + 1024);
    for (auto _ : state) {
        z_stream stream{};
        inflateInit(&stream);
        stream.next_in = const_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END || stream.total_out != kTextSize) {
            state.SkipWithError("zlib inflate failed");
        }
        inflateEnd(&stream);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextSize));
}

BENCHMARK(BM_Inflate_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Zlib)->Unit(benchmark::kMillisecond);

// Keeps each run's time (the median with repetitions) to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string name = run.run_name.function_name;
            if (median) medians[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration) times[name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // CPU time: on a shared machine the wall clock also counts other programs' turns.
    void printRatio() const {
        const auto& chosen = medians.empty() ? times : medians;
        const auto library = chosen.find("BM_Inflate_Library");
        const auto zlib = chosen.find("BM_Inflate_Zlib");
        if (library == chosen.end() || zlib == chosen.end()) return;
        std::printf("\nCompressed %zu MiB to %zu bytes at level 6.\n", kTextSize >> 20, compressedText().size());
        std::printf("Inflate throughput, library / zlib: %.2f (goal 0.80 or more)\n", zlib->second / library->second);
    }

private:
    std::map<std::string, double> times;
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
