// The library's UTF-16 case mapping against glibc's towupper (C.UTF-8 locale), and
// its "*" wildcard matcher against glibc's fnmatch, in one run; prints the ratios
// (Plandora time / glibc time, below 1 is faster; of the medians when run with
// repetitions, whatever the reporting flags).
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "foundation/Utf16Case.h"
#include "foundation/Wildcard.h"

namespace {

// One subject string and the pattern tried against it; each side receives both through c_str().
struct WildcardCase {
    std::string s;
    std::string pattern;
};

// File-name and header-name shapes the library matches, plus long subjects.
const std::vector<WildcardCase>& wildcardCases() {
    // Built once, on the first call, by the lambda; the two wildcard benchmarks and peersAgree all
    // walk this same list in the same order.
    static const std::vector<WildcardCase> cases = [] {
        std::vector<WildcardCase> c = {
            {"invoice-2024-03.pdf", "*.pdf"},
            {"invoice-2024-03.pdf", "invoice*2024*.pdf"},
            {"X-Mailer", "X-*"},
            {"Content-Transfer-Encoding", "content*"},
            {"mail.example.com", "*.example.org"},
            {"abcabcabcabcabcabcabcd", "*abcd"},
        };
        // The subject is 2,010 characters: 2,000 'a's, then "needle.txt". "*needle*.txt" matches
        // it. "a*b*c" does not, because the subject has no 'b', so a matcher must look through the
        // whole tail before it can fail.
        std::string longName(2000, 'a');
        longName += "needle.txt";
        c.push_back({longName, "*needle*.txt"});
        c.push_back({longName, "a*b*c"});
        return c;
    }();
    return cases;
}

void BM_CaseUpper_Plandora(benchmark::State& state) {
    for (auto _ : state) {
        unsigned sum = 0;
        // Covers every 16-bit code unit, 0 to 0xFFFF, surrogates included. The sum goes to
        // DoNotOptimize so the calls cannot be dropped; each iteration counts as 65,536 items.
        for (unsigned u = 0; u <= 0xFFFF; ++u) sum += utf16CharToUpper(static_cast<char16_t>(u));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 0x10000);
}

void BM_CaseUpper_Glibc(benchmark::State& state) {
    for (auto _ : state) {
        unsigned sum = 0;
        // towupper maps characters according to the LC_CTYPE locale that main sets before any
        // benchmark runs.
        for (unsigned u = 0; u <= 0xFFFF; ++u) sum += static_cast<unsigned>(std::towupper(static_cast<wint_t>(u)));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 0x10000);
}

void BM_Wildcard_Plandora(benchmark::State& state) {
    const auto& cases = wildcardCases();
    for (auto _ : state)
        for (const auto& c : cases) benchmark::DoNotOptimize(wildcardMatch(c.s.c_str(), c.pattern.c_str(), true));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cases.size()));
}

void BM_Wildcard_Glibc(benchmark::State& state) {
    const auto& cases = wildcardCases();
    for (auto _ : state)
        for (const auto& c : cases) benchmark::DoNotOptimize(fnmatch(c.pattern.c_str(), c.s.c_str(), 0) == 0);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cases.size()));
}

BENCHMARK(BM_CaseUpper_Plandora);
BENCHMARK(BM_CaseUpper_Glibc);
BENCHMARK(BM_Wildcard_Plandora);
BENCHMARK(BM_Wildcard_Glibc);

// Both sides must answer alike, or the comparison is meaningless.
bool peersAgree() {
    bool agree = true;
    // Every case is checked and each disagreement is printed, rather than stopping at the first
    // one.
    for (const auto& c : wildcardCases()) {
        if (wildcardMatch(c.s.c_str(), c.pattern.c_str(), true) != (fnmatch(c.pattern.c_str(), c.s.c_str(), 0) == 0)) {
            std::fprintf(stderr, "wildcard disagreement: %s ~ %s\n", c.s.c_str(), c.pattern.c_str());
            agree = false;
        }
    }
    // U+0430 is Cyrillic small a. towupper maps it to U+0410 only when the locale carries
    // non-ASCII case data, which is what this check detects.
    if (utf16CharToUpper(u'\u0430') != static_cast<char16_t>(std::towupper(0x0430))) {
        std::fprintf(stderr, "towupper is not mapping Cyrillic: is the C.UTF-8 locale there?\n");
        agree = false;
    }
    return agree;
}

// The median of each side when run with repetitions, whatever the reporting flags.
void printRatio(const RatioReporter& times, const char* what, const std::string& ours, const std::string& peer) {
    const double mine = times.timeOf(ours), theirs = times.timeOf(peer);
    // Prints only when both times are positive. For example, 2.0 ms against 4.0 ms gives 0.50,
    // meaning the library is twice as fast.
    if (mine > 0 && theirs > 0) std::printf("%-32s Plandora/glibc time ratio %.2f\n", what, mine / theirs);
}

}  // namespace

int main(int argc, char** argv) {
    // setlocale returns null when the locale is unavailable. This must run before peersAgree,
    // whose Cyrillic check depends on it.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) {
        std::fprintf(stderr, "the C.UTF-8 locale is missing\n");
        return 1;
    }
    if (!peersAgree()) return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "UTF-16 upper case (whole BMP)", "BM_CaseUpper_Plandora", "BM_CaseUpper_Glibc");
    printRatio(reporter, "wildcard match", "BM_Wildcard_Plandora", "BM_Wildcard_Glibc");
    benchmark::Shutdown();
    return 0;
}
