// Conversion speed against glibc's iconv on 10 MiB of Spanish text with its accents,
// measured in the same run. Prints, per conversion, our throughput divided by iconv's.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "text/EncodingConvert.h"

namespace {

// The text grows a whole sentence at a time until it reaches at least 10,485,760 bytes. Each
// sentence is under 256 bytes, so the reserve in spanishUtf8 is never exceeded.
constexpr size_t kTextSize = 10 * 1024 * 1024;

const char* const kSentences[] = {
    "El señor Muñoz llegó a la reunión del miércoles con una propuesta de ampliación. ",
    "¿Cuándo podrá enviarnos el presupuesto revisado? Necesitamos la información antes del jueves. ",
    "La cigüeña voló sobre el pequeño pueblo de montaña mientras caía la tarde. ",
    "Adjunto le envío la factura número 2024-118 correspondiente al último trimestre. ",
    "¡Qué alegría recibir su mensaje! Espero que todo vaya bien en la oficina de Cádiz. ",
    "Recuerde que la cita con el técnico está programada para las diez y media. ",
    "Los artículos pedidos se entregarán en el almacén de Logroño sin coste adicional. ",
    "Un saludo cordial,\r\nMaría José Íñiguez\r\nDepartamento de Administración\r\n",
};

// Built once, on first use. A linear congruential generator with a fixed seed picks the sentences,
// so every run sees the same text. The upper bits choose the sentence because the low bits of this
// generator repeat with a short period.
const std::string& spanishUtf8() {
    static const std::string text = [] {
        std::string t;
        t.reserve(kTextSize + 256);
        unsigned seed = 12345;
        while (t.size() < kTextSize) {
            seed = seed * 1103515245u + 12345u;
            t += kSentences[(seed >> 16) % std::size(kSentences)];
        }
        return t;
    }();
    return text;
}

// A one-shot conversion used for checking and for making inputs. Four output bytes per input byte
// plus 16 is more than any of these conversions can produce, and the result is cut to the bytes
// actually written.
std::string viaIconv(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

struct Conversion {
    const char* name;
    int from, to;
    const char* iconvFrom;
    const char* iconvTo;
};

// The numbers are the Windows code page identifiers for UTF-8 (65001), UTF-16LE (1200) and
// Windows-1252; each row pairs them with iconv's name for the same encoding.
const Conversion kConversions[] = {
    {"Utf8ToUtf16", 65001, 1200, "UTF-8", "UTF-16LE"},
    {"Utf16ToUtf8", 1200, 65001, "UTF-16LE", "UTF-8"},
    {"Windows1252ToUtf8", 1252, 65001, "WINDOWS-1252", "UTF-8"},
    {"Utf8ToWindows1252", 65001, 1252, "UTF-8", "WINDOWS-1252"},
};

// Converts the UTF-8 text into each source encoding once and caches it by iconv name. Two
// conversions share each source, so the second one reuses the cached text.
const std::string& inputFor(const Conversion& c) {
    static std::map<std::string, std::string> inputs;
    auto it = inputs.find(c.iconvFrom);
    if (it == inputs.end())
        it = inputs.emplace(c.iconvFrom, viaIconv(c.iconvFrom, "UTF-8", spanishUtf8())).first;
    return it->second;
}

// A new converter and output buffer are made on every iteration, so their setup is timed. Bytes
// processed counts input bytes, which both sides share.
void ours(benchmark::State& state, const Conversion& c) {
    const std::string& in = inputFor(c);
    LogNull log;
    for (auto _ : state) {
        DataBuffer out;
        EncodingConvert().EncConvert(c.from, c.to, reinterpret_cast<const uint8_t*>(in.data()),
                                     uint32_t(in.size()), out, log);
        benchmark::DoNotOptimize(out.getData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void theirs(benchmark::State& state, const Conversion& c) {
    const std::string& in = inputFor(c);
    iconv_t cd = iconv_open(c.iconvTo, c.iconvFrom);
    for (auto _ : state) {
        // Like ours, the output buffer is allocated (not cleared) for every conversion.
        const size_t room = in.size() * 2 + 16;
        std::unique_ptr<char[]> out(new char[room]);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out.get();
        size_t dstLeft = room;
        // Resets the descriptor's conversion state so nothing from the previous pass carries over.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        benchmark::DoNotOptimize(out.get());
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// Prints our throughput over iconv's for each conversion once all runs are done.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each run's adjusted real time by name; with repetitions, the median row replaces the
    // individual ones.
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the conversion.
        for (const Run& run : runs)
            if (run.aggregate_name.empty() || run.aggregate_name == "median")
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Both sides process the same input, so iconv's time over ours equals our throughput over
    // iconv's. For example, ours 40 ms against iconv 50 ms prints 1.25. A conversion with no
    // recorded time of ours reads 0 from the map and is skipped.
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Conversion& c : kConversions) {
            const std::string name = c.name;
            const double mine = m_times[name + "/plandora"], iconvTime = m_times[name + "/iconv"];
            if (mine > 0) std::printf("%-20s plandora/iconv throughput ratio: %.2f\n", c.name, iconvTime / mine);
        }
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

// A speed figure only counts for the same output: each conversion is checked against
// iconv's before anything is timed.
bool sameOutputAsIconv(const Conversion& c) {
    // The untimed check runs exactly what ours times, once, and compares it byte for byte with
    // viaIconv's result.
    const std::string& in = inputFor(c);
    LogNull log;
    DataBuffer out;
    const bool ok = EncodingConvert().EncConvert(c.from, c.to, reinterpret_cast<const uint8_t*>(in.data()),
                                                 uint32_t(in.size()), out, log);
    const std::string expected = viaIconv(c.iconvTo, c.iconvFrom, in);
    return ok && expected == std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

// Each conversion is checked before its pair is registered; a mismatch ends the program before
// anything is timed. The /plandora and /iconv suffixes are the names Finalize looks up.
int main(int argc, char** argv) {
    for (const Conversion& c : kConversions) {
        if (!sameOutputAsIconv(c)) {
            std::fprintf(stderr, "%s: the output differs from iconv's\n", c.name);
            return 1;
        }
        benchmark::RegisterBenchmark((std::string(c.name) + "/plandora").c_str(), ours, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(c.name) + "/iconv").c_str(), theirs, c)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
