/*
 * Converts Shift-JIS to and from ISO-2022-JP, appending through a 200-byte OutputBlock that
 * flushes when it goes out of scope. The encoder sorts each byte by its lead-byte range: IBM
 * extension codes go through a range table, ordinary double-byte codes through arithmetic, and
 * half-width katakana through a full-width code and then the same arithmetic. KanjiMode writes
 * escape sequences only when the state changes. The decoder keeps three flags that escape
 * sequences and SO/SI set, and uses a table built once for rows 0x79-0x7C before it applies the
 * reverse arithmetic. A double-byte code cut off at the end of the input ends the conversion.
 */
#include "text/Japanese.h"

#include "text/OutputBlock.h"

namespace {

constexpr uint8_t ESC = 0x1B, SO = 0x0E, SI = 0x0F, CR = 0x0D, LF = 0x0A;

// The IBM extension codes of Shift-JIS and their JIS cells; the trail byte runs
// linearly within each range.
struct IbmRange {
    uint16_t sjisFirst, sjisLast, jisFirst;
};
// The ranges are searched in order, and a code outside all of them has no mapping.
constexpr IbmRange kIbmRanges[] = {
    {0xFA40, 0xFA49, 0x7C71}, {0xFA55, 0xFA57, 0x7C7C}, {0xFA5C, 0xFA7E, 0x7921},
    {0xFA80, 0xFABA, 0x7944}, {0xFABB, 0xFAFC, 0x7A21}, {0xFB40, 0xFB5B, 0x7A63},
    {0xFB5C, 0xFB7E, 0x7B21}, {0xFB80, 0xFBBA, 0x7B44}, {0xFBBB, 0xFBFC, 0x7C21},
    {0xFC40, 0xFC4B, 0x7C63},
};

// Full-width Shift-JIS codes of the half-width katakana 0xA1-0xDF.
constexpr uint16_t kFullwidth[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348,
    0x8383, 0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A,
    0x834C, 0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360,
    0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374,
    0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,
};

bool ibmExtensionToJis(uint16_t sjis, uint8_t& j1, uint8_t& j2) {
    for (const IbmRange& r : kIbmRanges) {
        if (sjis < r.sjisFirst || sjis > r.sjisLast) continue;
        // Example: 0xFA42 lies in the first range, so jis = 0x7C71 + 2 = 0x7C73, which gives j1 =
        // 0x7C and j2 = 0x73.
        const uint16_t jis = uint16_t(r.jisFirst + (sjis - r.sjisFirst));
        j1 = uint8_t(jis >> 8);
        j2 = uint8_t(jis);
        return true;
    }
    return false;
}

// The published arithmetic between Shift-JIS and JIS X 0208, on 8-bit values.
void sjisToJis(uint8_t c, uint8_t t, uint8_t& j1, uint8_t& j2) {
    // Example: 0x889F has a = 0, so j1 = (0x88 - 0x70) * 2 = 0x30 and j2 = 0x9F - 0x7E = 0x21;
    // 0x8140 has a = 1, which gives 0x21, 0x21.
    const uint8_t a = t < 0x9F ? 1 : 0;
    j1 = uint8_t((c - (c < 0xA0 ? 0x70 : 0xB0)) * 2 - a);
    j2 = uint8_t(t - (a == 0 ? 0x7E : (t > 0x7F ? 0x20 : 0x1F)));
}

void jisToSjis(uint8_t j1, uint8_t j2, uint8_t& c, uint8_t& t) {
    // Inverse of sjisToJis: JIS 0x30, 0x21 gives c = 0x18 + 0x70 = 0x88 and, because j1 is even, t
    // = 0x21 + 0x7E = 0x9F.
    c = uint8_t(((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
    t = uint8_t(j2 + ((j1 & 1) == 0 ? 0x7E : (j2 > 0x5F ? 0x20 : 0x1F)));
}

struct JisIbmRows {
    uint16_t codes[376];
    JisIbmRows() {
        int n = 0;
        // The loop keeps 360 codes with a valid trail byte, and the 16 fixed entries after it fill
        // the 376 slots of the four 94-cell rows.
        for (uint16_t code = 0xFA5C; code <= 0xFC4B; ++code) {
            const uint8_t trail = uint8_t(code);
            if (trail >= 0x40 && trail <= 0xFC && trail != 0x7F) codes[n++] = code;
        }
        codes[n++] = 0x8145;
        codes[n++] = 0x8145;
        for (uint16_t code = 0xFA40; code <= 0xFA49; ++code) codes[n++] = code;
        codes[n++] = 0x81CA;
        for (uint16_t code = 0xFA55; code <= 0xFA57; ++code) codes[n++] = code;
    }
};

// Mode switches of the encoder: entering kanji mode writes ESC $ B, leaving it ESC ( B,
// each only on an actual change.
class KanjiMode {
public:
    explicit KanjiMode(OutputBlock<uint8_t, 200>& out) : m_out(out) {}
    void enter() {
        if (m_on) return;
        m_out.put(ESC); m_out.put('$'); m_out.put('B');
        m_on = true;
    }
    void leave() {
        if (!m_on) return;
        m_out.put(ESC); m_out.put('('); m_out.put('B');
        m_on = false;
    }

private:
    OutputBlock<uint8_t, 200>& m_out;
    bool m_on = false;
};

}  // namespace

// The function-local static builds the table on first use, and later calls return the same array.
const uint16_t* getJisIbmRowsTable() {
    static const JisIbmRows table;
    return table.codes;
}

uint16_t Japanese::halfwidthKatakanaToFullwidth(const uint8_t* in, int available, int& consumed) {
    const uint8_t k = in[0];
    const uint8_t next = available > 1 ? in[1] : 0;
    // A mark is absorbed only after the katakana listed here, so consumed tells the caller to skip
    // the mark byte too.
    const bool voiced = next == 0xDE && (k == 0xB3 || (k >= 0xB6 && k <= 0xC4) || (k >= 0xCA && k <= 0xCE));
    const bool semiVoiced = !voiced && next == 0xDF && k >= 0xCA && k <= 0xCE;
    consumed = voiced || semiVoiced ? 1 : 0;
    const uint16_t code = kFullwidth[k - 0xA1];
    const uint8_t lead = uint8_t(code >> 8);
    uint8_t trail = uint8_t(code);
    // Voicing adds 1 to the trail byte (for example 0x4A becomes 0x4B), and semi-voicing adds 2.
    if (voiced) {
        if ((trail >= 0x4A && trail <= 0x67) || (trail >= 0x6E && trail <= 0x7A))
            ++trail;
        else if (lead == 0x83 && trail == 0x45)
            trail = 0x94;
    } else if (semiVoiced && trail >= 0x6E && trail <= 0x7A) {
        trail = uint8_t(trail + 2);
    }
    return uint16_t(lead << 8 | trail);
}

void Japanese::shiftJisToIso2022Jp(const uint8_t* in, int length, DataBuffer& out) {
    if (!in || length <= 0) return;
    OutputBlock<uint8_t, 200> block(out);
    KanjiMode kanji(block);
    uint8_t j1, j2;
    for (int i = 0; i < length;) {
        const uint8_t c = in[i];
        // Lead bytes 0xFA-0xFC always take a trail byte, even when the pair maps to nothing.
        if (c >= 0xFA && c <= 0xFC) {
            if (i + 1 >= length) break;
            // Codes outside the IBM extension ranges have no ISO-2022-JP form: dropped.
            if (ibmExtensionToJis(uint16_t(c << 8 | in[i + 1]), j1, j2)) {
                kanji.enter();
                block.put2(j1, j2);
            }
            i += 2;
        } else if (c == CR || c == LF) {
            kanji.leave();
            block.put(c);
            ++i;
        } else if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) {
            if (i + 1 >= length) break;
            const uint8_t t = in[i + 1];
            // A pair whose trail byte is out of range is copied unchanged and does not enter kanji
            // mode.
            if (t >= 0x40 && t <= 0xFC) {
                sjisToJis(c, t, j1, j2);
                kanji.enter();
                block.put2(j1, j2);
            } else {
                block.put2(c, t);
            }
            i += 2;
        } else if (c >= 0xA1 && c <= 0xDF) {
            int consumed = 0;
            const uint16_t code = halfwidthKatakanaToFullwidth(in + i, length - i, consumed);
            sjisToJis(uint8_t(code >> 8), uint8_t(code), j1, j2);
            kanji.enter();
            block.put2(j1, j2);
            // The next byte is skipped only when it was a mark that combined with the katakana.
            i += 1 + consumed;
        } else if (c < 0x80) {
            kanji.leave();
            block.put(c);
            ++i;
        } else {
            // 0x80, 0xA0, 0xFD-0xFF and the user-defined lead bytes 0xF0-0xF9 (with their
            // trail byte) have no ISO-2022-JP form: dropped.
            i += (c >= 0xF0 && c <= 0xF9) ? 2 : 1;
        }
    }
    // Ensures the text ends in ASCII mode even when it ends in kanji.
    kanji.leave();
}

void Japanese::iso2022JpToShiftJis(const uint8_t* in, int length, DataBuffer& out) {
    if (!in || length <= 0) return;
    OutputBlock<uint8_t, 200> block(out);
    const uint16_t* ibmRows = getJisIbmRowsTable();
    // shiftedOut tells apart kana entered by SO, which only SI ends, from kana entered by ESC ( I.
    bool kanji = false, kana = false, shiftedOut = false;
    for (int i = 0; i < length;) {
        const uint8_t b = in[i];
        if (shiftedOut && b == SI) {
            kanji = kana = shiftedOut = false;
            ++i;
        } else if (b == ESC) {
            int j = i + 1;
            while (j < length && in[j] == ESC) ++j;
            if (j >= length) break;
            const uint8_t x = in[j];
            // Any other byte after ESC is dropped along with the ESC.
            if (x != '$' && x != '(') {
                i = j + 1;
                continue;
            }
            if (j + 1 >= length) break;
            const uint8_t y = in[j + 1];
            if (x == '$' && (y == '@' || y == 'B')) {
                kanji = true;
                kana = false;
            } else if (x == '(' && (y == 'B' || y == 'J')) {
                kanji = kana = false;
            } else if (x == '(' && y == 'I') {
                kana = true;
                kanji = false;
            }
            // A recognised intermediate byte with an unknown final byte is consumed without
            // changing any mode.
            i = j + 2;
        } else if (b == CR || b == LF) {
            // A line break leaves kanji mode but keeps kana mode.
            if (kanji) kanji = kana = false;
            block.put(b);
            ++i;
        } else if (kanji) {
            if (i + 1 >= length) break;
            const uint8_t c = in[i + 1];
            if (b >= 0x79 && b <= 0x7C && c >= 0x21 && c <= 0x7E) {
                // Example: b = 0x79 and c = 0x21 give index 0; b = 0x7C and c = 0x7E give 3 * 94 +
                // 93 = 375, the last entry.
                const uint16_t code = ibmRows[(b - 0x79) * 94 + (c - 0x21)];
                block.put2(uint8_t(code >> 8), uint8_t(code));
            } else {
                uint8_t lead, trail;
                jisToSjis(b, c, lead, trail);
                block.put2(lead, trail);
            }
            i += 2;
        } else if (kana) {
            // Kana bytes 0x21-0x5F become the single Shift-JIS bytes 0xA1-0xDF.
            block.put(uint8_t(b + 0x80));
            ++i;
        } else {
            if (b == SO) {
                kana = shiftedOut = true;
                kanji = false;
            } else {
                block.put(b);
            }
            ++i;
        }
    }
}
