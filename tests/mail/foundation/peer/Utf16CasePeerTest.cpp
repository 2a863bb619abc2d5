// Python's Unicode database is the second opinion on the case tables, and the
// generator run afresh on Debian's unicode-data must reproduce the committed source.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/Utf16Case.h"

namespace {

const std::string kSourceDir = PLANDORA_SOURCE_DIR;
const std::string kScratch = std::string(PLANDORA_BINARY_DIR) + "/tests/utf16_case_peer";

struct RunResult {
    int status;
    std::string output;
};

RunResult run(const std::string& command) {
    RunResult result{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    result.status = pclose(pipe);
    return result;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads "unit lower upper" lines (hex) of every unit our mapping changes and checks
// them against Python's str.lower/str.upper. Python gives the full mappings; where
// one has several units (sharp s, Greek with iota subscript) it says nothing about
// the simple mapping and is left out. Then, for the letters already in Unicode
// 3.2 (Python's ucd_3_2_0, well before 5.0), every single-unit mapping Python knows
// must be one of ours.
constexpr char kCheckScript[] = R"PY(
import sys, unicodedata
old = unicodedata.ucd_3_2_0
ours_lower, ours_upper = {}, {}
for line in open(sys.argv[1]):
    u, lo, up = (int(x, 16) for x in line.split())
    if lo != u: ours_lower[u] = lo
    if up != u: ours_upper[u] = up
bad = []
compared = 0
for table, fold in ((ours_lower, str.lower), (ours_upper, str.upper)):
    for u, m in table.items():
        theirs = fold(chr(u))
        if len(theirs) > 1:
            continue
        compared += 1
        if ord(theirs) != m:
            bad.append("U+%04X: ours U+%04X, Python %r" % (u, m, theirs))
for u in range(0x10000):
    c = chr(u)
    if old.category(c) not in ("Lu", "Ll"):
        continue
    for table, fold in ((ours_lower, str.lower), (ours_upper, str.upper)):
        theirs = fold(c)
        if len(theirs) == 1 and theirs != c and old.category(theirs) in ("Lu", "Ll") and u not in table:
            bad.append("U+%04X: Python maps to U+%04X, ours not" % (u, ord(theirs)))
print("\n".join(bad[:20]))
print("%d lower %d upper, %d compared" % (len(ours_lower), len(ours_upper), compared))
if compared < 1600:
    bad.append("too few mappings compared")
sys.exit(1 if bad else 0)
)PY";

}  // namespace

TEST(Utf16CasePeer, PythonAgreesWithEveryMapping) {
    run("mkdir -p '" + kScratch + "'");
    std::string lines;
    char line[32];
    for (unsigned u = 1; u <= 0xFFFF; ++u) {
        const auto unit = static_cast<char16_t>(u);
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        const char16_t lower = utf16CharToLower(unit), upper = utf16CharToUpper(unit);
        if (lower == unit && upper == unit) continue;
        std::snprintf(line, sizeof line, "%04X %04X %04X\n", u, unsigned(lower), unsigned(upper));
        lines += line;
    }
    writeFile(kScratch + "/mappings.txt", lines);
    writeFile(kScratch + "/check.py", kCheckScript);
    RunResult checked = run("/usr/bin/python3 '" + kScratch + "/check.py' '" + kScratch + "/mappings.txt'");
    EXPECT_EQ(checked.status, 0) << checked.output;
}

TEST(Utf16CasePeer, GeneratorReproducesTheCommittedTables) {
    run("mkdir -p '" + kScratch + "'");
    const std::string fresh = kScratch + "/Utf16CaseTables.cpp";
    RunResult generated =
        run("/usr/bin/python3 '" + kSourceDir + "/tools/gen_utf16_case_tables.py' --output '" + fresh + "'");
    ASSERT_EQ(generated.status, 0) << generated.output;
    EXPECT_NE(generated.output.find("809 lower and 844 upper pairs"), std::string::npos) << generated.output;
    EXPECT_EQ(readFile(fresh), readFile(kSourceDir + "/mail/foundation/Utf16CaseTables.cpp"));
}
