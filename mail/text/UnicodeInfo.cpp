/*
 * Tallies each UTF-16 unit of a text into per-script counters, then picks a code page from those
 * counters and the caller's preferred charset. countCharsByScript must run first: it resets every
 * counter and keeps a byte copy of the units, which suggest later converts into the chosen page,
 * falling back to UTF-8 (65001) when that conversion fails. SuggestCharset goes from the cheapest
 * cases (empty or pure ASCII, then the two Latin pages) to a table of single-script rules, and
 * mixed or unmatched text ends at UTF-8.
 */
#include "text/UnicodeInfo.h"

#include <bit>

#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"

namespace {

bool in(uint32_t u, uint32_t first, uint32_t last) { return u >= first && u <= last; }

}  // namespace

void UnicodeInfo::resetCounts() {
    total = latin1 = greek = hebrew = arabic = japanese = korean = chinese = thai = cyrillic = 0;
    centralEuropean = ascii = latinExtendedAdditional = lao = tibetan = myanmar = georgian = other = 0;
    for (int& n : indic) n = 0;
}

void UnicodeInfo::countCharsByScript(const char16_t* units, uint32_t count) {
    resetCounts();
    total = int(count);
    m_units.clear();
    m_unitsKept = false;
    if (!units) return;
    // The copy is kept only when count*2 bytes fits in 32 bits and the append succeeds; otherwise
    // suggest uses its page without the conversion check.
    m_unitsKept = uint64_t(count) * 2 <= 0xFFFFFFFFu && m_units.append(units, count * 2);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t u = units[i];
        if (u <= 0x7F) ++ascii;
        else if (u <= 0xFF) ++latin1;
        else if (u <= 0x2FF) ++centralEuropean;
        else if (in(u, 0x370, 0x3FF)) ++greek;
        else if (in(u, 0x400, 0x4FF)) ++cyrillic;
        else if (in(u, 0x590, 0x5FF)) ++hebrew;
        else if (in(u, 0x600, 0x6FF)) ++arabic;
        else if (in(u, 0x900, 0xDFF)) ++indic[(u - 0x900) / 0x80];
        else if (in(u, 0xE00, 0xE7F)) ++thai;
        else if (in(u, 0xE80, 0xEFF)) ++lao;
        else if (in(u, 0xF00, 0xFFF)) ++tibetan;
        else if (in(u, 0x1000, 0x109F)) ++myanmar;
        else if (in(u, 0x10A0, 0x10FF)) ++georgian;
        else if (in(u, 0x1100, 0x11FF) || in(u, 0xAC00, 0xD7AF)) ++korean;
        else if (in(u, 0x1E00, 0x1EFF)) ++latinExtendedAdditional;
        else if (in(u, 0x2F00, 0x2FDF) || in(u, 0x3040, 0x30FF)) ++japanese;
        else if (in(u, 0x3400, 0x4DBF) || in(u, 0x4E00, 0x9FAF)) ++chinese;
        else if (in(u, 0x25A0, 0x26FF) || in(u, 0x3000, 0x303F) || in(u, 0x3200, 0x32FF) ||
                 in(u, 0xFE20, 0xFE6F) || in(u, 0xFF00, 0xFFEF))
            continue;   // symbols and punctuation shared by every script: only in the total
        else ++other;
    }
}

void UnicodeInfo::suggest(_tvCharset& out, int codePage) {
    // UTF-8 can carry every unit, so only other pages are tried, and only when the units were
    // kept; the converted bytes are thrown away because only success matters.
    if (codePage != 65001 && m_unitsKept) {
        // 1200 and 1201 are UTF-16 in little and big byte order, matching the order in which
        // m_units holds the units on this machine.
        const int machineUtf16 = std::endian::native == std::endian::little ? 1200 : 1201;
        DataBuffer converted;
        // LogNull swallows the converter's messages for this trial conversion.
        LogNull quiet;
        EncodingConvert conv;
        if (!conv.EncConvert(machineUtf16, codePage, m_units.getData(), m_units.getSize(), converted, quiet)) codePage = 65001;
    }
    out.setByCodePage(codePage);
}

void UnicodeInfo::SuggestCharset(_tvCharset& out, const char* preferredCharset, LogBase& log, bool verbose) {
    // Stays zero without a preferred charset, and zero never matches a kept page in the rules
    // below.
    int preferred = 0;
    if (preferredCharset) {
        if (verbose) log.logData("preferredCharset", preferredCharset);
        _tvCharset scratch;
        scratch.setByName(preferredCharset);
        preferred = scratch.getCodePage();
        if (verbose) log.logDataLong("preferredCodePage", preferred);
    }
    // Empty or pure-ASCII text needs no charset, so out is cleared; the preferred charset was
    // still resolved and logged above.
    if (total == 0 || ascii == total) {
        out.clear();
        return;
    }
    // The Latin pages are tried before any script rule; for example 10 ASCII and 2 Latin-1 units
    // with total 12 pick 28591.
    if (ascii + latin1 == total) return suggest(out, 28591);
    if (ascii + latin1 + centralEuropean == total) return suggest(out, 28592);

    if (verbose) {
        log.enterContext("SuggestCharset", true);
        const struct { const char* tag; int value; } counts[] = {
            {"NumChinese", chinese}, {"NumJapanese", japanese}, {"NumLatin1", latin1},
            {"NumGreek", greek}, {"NumHebrew", hebrew}, {"NumArabic", arabic}, {"NumThai", thai},
            {"NumCyrillic", cyrillic}, {"NumCentralEuropean", centralEuropean}, {"NumAscii", ascii},
            {"NumUnknown", other}};
        for (const auto& c : counts)
            if (c.value) log.logDataLong(c.tag, c.value);
        log.leaveContext();
    }

    // Chinese is left out, so text mixing kana and Han counts as one script; two or more of these
    // scripts, or a preferred UTF-8, go straight to UTF-8.
    const int scripts = (greek != 0) + (hebrew != 0) + (arabic != 0) + (cyrillic != 0) +
                        (korean != 0) + (thai != 0) + (japanese != 0);
    if (scripts >= 2 || preferred == 65001) return suggest(out, 65001);

    // Any Latin-1 or Central European unit next to a script's characters forces UTF-8 once a
    // rule's script is present.
    const bool mixed = latin1 > 0 || centralEuropean > 0;
    struct Rule {
        int count;
        int kept[4];
        int otherwise;
    };
    // Order decides: the first rule with a non-zero count wins, so Japanese is checked before
    // Korean and Chinese. A rule keeps the caller's preferred page when it is in its list and
    // otherwise uses its usual page; Han-only text with preferred 932 stays 932.
    const Rule rules[] = {
        {japanese, {50220, 50222}, 932},        {korean, {50225}, 949},
        {chinese, {932, 950, 50220, 50222}, 936}, {hebrew, {1255}, 28598},
        {arabic, {1256}, 28596},                {cyrillic, {21866, 20866, 1251}, 28595},
        {greek, {1253}, 28597},                 {thai, {}, 874},
    };
    for (const Rule& rule : rules) {
        if (rule.count == 0) continue;
        if (mixed) return suggest(out, 65001);
        // Unused slots of kept are zero and skipped by the kept test.
        for (int kept : rule.kept)
            if (kept && kept == preferred) return suggest(out, preferred);
        return suggest(out, rule.otherwise);
    }
    // Reached when only counters without a rule are non-zero: Indic, Lao, Tibetan, Myanmar,
    // Georgian, Latin Extended Additional, other, or shared symbols counted only in total.
    suggest(out, 65001);
}
