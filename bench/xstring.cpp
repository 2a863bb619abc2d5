// XString set from UTF-8, read as UTF-16, then set from that UTF-16 and read as UTF-8,
// against EncodingConvert called directly for the same two conversions: through its
// general entry, and through the two UTF-8/UTF-16 workers that XString itself calls.
// The lazy forms should cost little over the conversions themselves. Each pair runs side
// by side (SideBySide.h) and prints XString / its peer per size, the median of three
// repetitions unless the command line names another count.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <map>
#include <string>

#include "MedianOfThree.h"
#include "RatioReporter.h"
#include "SideBySide.h"
#include "foundation/ByteOrder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/XString.h"
#include "text/EncodingConvert.h"

namespace {

// Mixed text as mail carries it: mostly ASCII, some accented Latin, a little CJK.
const std::string& sampleText(int64_t size) {
    static std::map<int64_t, std::string> texts;
    std::string& text = texts[size];
    static const char* const kWords[] = {"agenda ", "reuni\xC3\xB3n ", "caf\xC3\xA9 ", "\xE6\x97\xA5\xE6\x9C\xAC ",
                                         "Stra\xC3\x9F" "e ", "contact ", "\xE2\x82\xAC" "12 ", "line\r\n"};
    uint32_t seed = 7;
    while (int64_t(text.size()) < size) {
        seed = seed * 1103515245 + 12345;
        text += kWords[(seed >> 16) % 8];
    }
    return text;
}

void xstringRoundTrip(const std::string& text) {
    XString x;
    x.setFromUtf8(text.c_str());
    const char16_t* utf16 = x.getUtf16();
    XString back;
    back.setFromUtf16N(utf16, x.getUtf16Db().getSize() / 2 - 1);
    benchmark::DoNotOptimize(back.getUtf8());
}

void engineRoundTrip(const std::string& text) {
    const int utf16 = isLittleEndian() ? 1200 : 1201;
    LogNull log;
    EncodingConvert converter;
    DataBuffer wide, utf8;
    converter.EncConvert(65001, utf16, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), wide, log);
    converter.EncConvert(utf16, 65001, wide.getData(), wide.getSize(), utf8, log);
    benchmark::DoNotOptimize(utf8.getData());
}

// The workers alone: what XString adds besides the conversions themselves.
void workersRoundTrip(const std::string& text) {
    LogNull log;
    EncodingConvert converter;
    DataBuffer wide, utf8;
    converter.convertToUnicode(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), wide, log);
    converter.convertFromUnicode(wide.getData(), wide.getSize(), utf8, log);
    benchmark::DoNotOptimize(utf8.getData());
}

// Batches of about 50 microseconds, whatever the size.
int batchFor(int64_t size) { return int(std::max<int64_t>(1, 16384 / size)); }

void BM_RoundTrip_XStringVsEngine(benchmark::State& state) {
    const std::string& text = sampleText(state.range(0));
    runSideBySide(state, batchFor(state.range(0)), [&] { xstringRoundTrip(text); }, [&] { engineRoundTrip(text); });
}

void BM_RoundTrip_XStringVsWorkers(benchmark::State& state) {
    const std::string& text = sampleText(state.range(0));
    runSideBySide(state, batchFor(state.range(0)), [&] { xstringRoundTrip(text); }, [&] { workersRoundTrip(text); });
}

BENCHMARK(BM_RoundTrip_XStringVsEngine)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_RoundTrip_XStringVsWorkers)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
    // Both sides get the same heap: without this, glibc's adaptive mmap and trim
    // thresholds make a run's time depend on what ran before it.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    Psdk::setAnsiCodePage(1252);
    UseMedianOfThree(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printCounter("XString / EncodingConvert, and / the engine's UTF-8 and UTF-16 workers (time ratio, lower is faster)", "ratio");
    benchmark::Shutdown();
    return 0;
}
