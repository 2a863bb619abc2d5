/*
 * Decodes a DEFLATE stream (RFC 1951) a piece at a time. Each inflateBlock call feeds more
 * compressed bytes, and decoding resumes in whatever state the previous call ran out of input.
 * Decoded bytes go to an Output through a 64 KiB window whose lower half keeps the last 32 KiB as
 * match history. step is a state machine over block headers and stored, fixed and dynamic blocks;
 * decodeFast takes over the literal/length loop whenever enough input and window room are left,
 * and hands back exactly the bits it did not use. Huffman codes are read through tables of one
 * root level plus one sub-level. The fixed tables are shared and built once, while the dynamic
 * ones live in storage allocated on first need and reused. A stream that went through the zlib
 * header state also has its trailer read. Errors are small numbers that inflateBlock logs.
 */
#include "foundation/InflateState.h"

#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/Output.h"

namespace {

constexpr uint32_t kWindow = 32768;
// Writing starts at kWindow, so the lower half is room for the history kept across each flush.
constexpr uint32_t kWindowEnd = 2 * kWindow;
constexpr uint32_t kWindowSlack = 16;   // a fast copy may run up to 15 bytes past its end
// The longest match DEFLATE can express.
constexpr uint32_t kMaxMatch = 258;
// The longest code length DEFLATE allows, and so the number of bits decodeSymbol asks for before a
// lookup.
constexpr unsigned kMaxCodeBits = 15;
// The root width used for any code longer than 8 bits.
constexpr unsigned kRootBits = 9;

// A table entry: bits 0-7 the bits it consumes at its level, bits 8-15 what it is,
// bits 16-31 its value. A link leads to a sub-table (value: its offset, low op bits:
// its index bits). Entries no code reaches stay invalid and consume the level's bits,
// so they are only reported once those bits have really arrived.
constexpr uint32_t kLiteral = 0x00;    // a byte, or a code-length symbol
constexpr uint32_t kBase = 0x10;       // a length or distance base; low bits: extra bits
constexpr uint32_t kEndOfBlock = 0x20;
constexpr uint32_t kLink = 0x40;
constexpr uint32_t kInvalid = 0x60;

// e.g. entry(kBase | 1, 7, 13) packs 7 consumed bits, op 0x11 (a base with one extra bit) and
// value 13 into 0x000D1107.
constexpr uint32_t entry(uint32_t op, uint32_t bits, uint32_t value) { return bits | op << 8 | value << 16; }
constexpr uint32_t entryBits(uint32_t e) { return e & 0xFF; }
constexpr uint32_t entryOp(uint32_t e) { return (e >> 8) & 0xFF; }
constexpr uint32_t entryValue(uint32_t e) { return e >> 16; }

// Length base and extra-bit count of symbols 257 to 285. e.g. symbol 266 has base 13 and 1 extra
// bit, so it covers lengths 13 and 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// e.g. distance code 6 has base 9 and 2 extra bits, covering distances 9 to 12.
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header sends the code-length code lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class Alphabet { CodeLength, LiteralLength, Distance };

// A root of at most 9 bits, and sub-tables of (longest code - 9) bits for the longer
// codes: with codes of at most 15 bits one sub-level resolves every code.
constexpr unsigned kLitTableSize = (1u << kRootBits) + 288 * (1u << (kMaxCodeBits - kRootBits));
// 512 + 32 × 64 = 2560 entries.
constexpr unsigned kDistTableSize = (1u << kRootBits) + 32 * (1u << (kMaxCodeBits - kRootBits));
// Code-length codes are at most 7 bits long, so one 128-entry level holds them all.
constexpr unsigned kCodeLengthTableSize = 1u << 7;

uint32_t symbolEntry(Alphabet alphabet, unsigned symbol, unsigned bits) {
    switch (alphabet) {
    case Alphabet::CodeLength:
        return entry(kLiteral, bits, symbol);
    case Alphabet::LiteralLength:
        if (symbol < 256) return entry(kLiteral, bits, symbol);
        if (symbol == 256) return entry(kEndOfBlock, bits, 0);
        if (symbol <= 285) return entry(kBase | kLengthExtra[symbol - 257], bits, kLengthBase[symbol - 257]);
        // 286 and 287 have codes in the fixed table but no length: valid data never holds them.
        return entry(kInvalid, bits, 0);
    case Alphabet::Distance:
        // Distance codes 30 and 31 have no distance and decode as invalid.
        if (symbol < 30) return entry(kBase | kDistExtra[symbol], bits, kDistBase[symbol]);
        return entry(kInvalid, bits, 0);
    }
    return entry(kInvalid, bits, 0);
}

// Builds the decode table of a canonical Huffman code (RFC 1951, 3.2.2). An
// over-subscribed set of lengths is refused, so no two codes ever share an entry;
// an incomplete set leaves the unreached entries invalid.
bool buildTable(const uint8_t* lengths, unsigned n, Alphabet alphabet, uint32_t* table, unsigned capacity,
                unsigned& rootBits) {
    unsigned count[kMaxCodeBits + 1] = {};
    // Counts the symbols of each length. Length 0 means unused and is then cleared from the count.
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    // left counts the codes still free at the current length: each length doubles it and subtracts
    // those it uses. e.g. lengths {1,1} leave 0 (a complete code), while {1,1,1} reach -1 and are
    // refused.
    int left = 1;
    unsigned longest = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = left * 2 - static_cast<int>(count[len]);
        if (left < 0) return false;
        if (count[len] != 0) longest = len;
    }
    // Codes of up to 8 bits fit a root of exactly that width, and longer ones get a 9-bit root
    // plus sub-tables. With no codes at all, a 1-bit root of invalid entries remains. e.g. the
    // fixed literal code (longest 9) gets a 9-bit root and no sub-tables, and the fixed distance
    // code a 5-bit root.
    rootBits = longest == 0 ? 1 : (longest <= 8 ? longest : kRootBits);
    const unsigned rootSize = 1u << rootBits;
    // Every sub-table has the same width, longest - rootBits, so a code shorter than the longest
    // fills several of its entries.
    const unsigned subBits = longest > rootBits ? longest - rootBits : 0;
    for (unsigned i = 0; i < rootSize; ++i) table[i] = entry(kInvalid, rootBits, 0);
    unsigned used = rootSize;

    uint32_t nextCode[kMaxCodeBits + 2] = {};
    // The canonical first code of each length follows the last code of the length before it,
    // doubled.
    for (unsigned len = 1, code = 0; len <= kMaxCodeBits; ++len) {
        code = (code + count[len - 1]) << 1;
        nextCode[len] = code;
    }
    for (unsigned s = 0; s < n; ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        const uint32_t code = nextCode[len]++;
        uint32_t reversed = 0;
        // DEFLATE sends code bits most significant first, but bits are taken from the low end of
        // the buffer, so tables are indexed by the reversed code.
        for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        if (len <= rootBits) {
            // A code shorter than the root fills every entry whose low len bits match it; e.g. a
            // 7-bit code in a 9-bit root fills 4 entries.
            for (unsigned i = reversed; i < rootSize; i += 1u << len) table[i] = symbolEntry(alphabet, s, len);
            continue;
        }
        const unsigned root = reversed & (rootSize - 1);
        // The first long code under a root entry turns that entry into a link to a fresh sub-table
        // of invalid entries; later codes sharing those root bits reuse it.
        if (entryOp(table[root]) != (kLink | subBits)) {
            // Refuses rather than write past the table's capacity.
            if (used + (1u << subBits) > capacity) return false;
            for (unsigned i = 0; i < (1u << subBits); ++i) table[used + i] = entry(kInvalid, subBits, 0);
            table[root] = entry(kLink | subBits, rootBits, used);
            used += 1u << subBits;
        }
        uint32_t* sub = table + entryValue(table[root]);
        const unsigned subLen = len - rootBits;
        // Inside the sub-table, the code's remaining subLen bits repeat with stride 1 << subLen.
        for (unsigned i = reversed >> rootBits; i < (1u << subBits); i += 1u << subLen)
            sub[i] = symbolEntry(alphabet, s, subLen);
    }
    return true;
}

struct FixedTables {
    uint32_t literal[kLitTableSize];
    uint32_t distance[kDistTableSize];
    unsigned literalBits = 0;
    unsigned distanceBits = 0;

    FixedTables() {
        uint8_t lengths[288];
        // The fixed literal/length lengths of RFC 1951: symbols 0-143 take eight bits, 144-255
        // nine, 256-279 seven and 280-287 eight.
        for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        buildTable(lengths, 288, Alphabet::LiteralLength, literal, kLitTableSize, literalBits);
        // All 32 fixed distance codes are five bits long, the last two unused.
        std::memset(lengths, 5, 32);
        buildTable(lengths, 32, Alphabet::Distance, distance, kDistTableSize, distanceBits);
    }
};

// Built once, before any state uses it; read-only afterwards.
const FixedTables& fixedTables() {
    // A function-local static is constructed on the first call, and C++11 makes that construction
    // thread-safe.
    static const FixedTables tables;
    return tables;
}

inline uint64_t load64le(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;   // the platforms the library runs on are little-endian
}

}  // namespace

// Building the fixed tables here takes their one-time cost out of decoding.
InflateState::InflateState() { fixedTables(); }

InflateState::~InflateState() {
    delete[] m_dynamic;
    delete[] m_window;
}

void InflateState::useFixedTables() {
    const FixedTables& fixed = fixedTables();
    // Only points at the shared tables; nothing here is owned or freed.
    m_litTable = fixed.literal;
    m_litBits = fixed.literalBits;
    m_distTable = fixed.distance;
    m_distBits = fixed.distanceBits;
}

bool InflateState::needBits(unsigned n) {
    // Takes whole input bytes, lowest bits first, until n bits are held or input runs out. A false
    // result leaves what arrived buffered for the next call.
    while (m_bitCount < n && m_in < m_inEnd) {
        m_bitBuffer |= uint64_t(*m_in++) << m_bitCount;
        m_bitCount += 8;
    }
    return m_bitCount >= n;
}

uint32_t InflateState::takeBits(unsigned n) {
    // The caller must already hold n bits; n may be 0, which returns 0.
    const uint32_t v = static_cast<uint32_t>(m_bitBuffer & ((uint64_t(1) << n) - 1));
    m_bitBuffer >>= n;
    m_bitCount -= n;
    return v;
}

// 1: entry holds the symbol's entry and its bits are consumed; 0: more input needed;
// -1: no code matches.
int InflateState::decodeSymbol(const uint32_t* table, unsigned rootBits, uint32_t& result) {
    // Near the end of input fewer than 15 bits may arrive; the checks below tell whether the bits
    // this particular code needs are there.
    needBits(kMaxCodeBits);
    uint32_t e = table[m_bitBuffer & ((1u << rootBits) - 1)];
    unsigned consumed = 0;
    // A link's root bits come first, and the sub-table is indexed by the bits right after them.
    if ((entryOp(e) & 0xF0) == kLink) {
        consumed = entryBits(e);
        if (m_bitCount < consumed) return 0;
        const unsigned subBits = entryOp(e) & 0x0F;
        e = table[entryValue(e) + ((m_bitBuffer >> consumed) & ((1u << subBits) - 1))];
    }
    // Too few bits for this code: nothing is consumed, so the same lookup is repeated once more
    // input comes.
    if (m_bitCount < consumed + entryBits(e)) return 0;
    if (entryOp(e) == kInvalid) return -1;
    takeBits(consumed + entryBits(e));
    result = e;
    return 1;
}

InflateState::Step InflateState::decodeOrFail(const uint32_t* table, unsigned rootBits, uint32_t& entry,
                                              int errorNumber, int& error) {
    // Turns decodeSymbol's 1, 0 and -1 into a Step, recording errorNumber only when no code
    // matches.
    const int found = decodeSymbol(table, rootBits, entry);
    if (found > 0) return kProgress;
    if (found == 0) return kNeedInput;
    error = errorNumber;
    return kStop;
}

bool InflateState::flushWindow(LogBase& log) {
    // Writes the bytes between the last flush and m_writePos. m_flushedPos moves on even when the
    // write fails.
    const uint32_t n = m_writePos - m_flushedPos;
    m_flushedPos = m_writePos;
    return n == 0 || m_out->writeBytes(m_window + m_writePos - n, n, m_monitor, log);
}

// Stores one byte; a full window is written out and its last 32 KiB kept as history.
bool InflateState::putByte(unsigned char b, int failure, int& error) {
    m_window[m_writePos++] = b;
    // History grows with each byte but never beyond 32 KiB.
    if (m_history < kWindow) ++m_history;
    if (m_writePos < kWindowEnd) return true;
    const bool written = flushWindow(*m_log);
    // The newest 32 KiB move down to be the history for the matches that follow, and writing
    // resumes at kWindow.
    std::memcpy(m_window, m_window + kWindow, kWindow);
    m_writePos = m_flushedPos = kWindow;
    if (!written) error = failure;
    return written;
}

int InflateState::copyMatch(uint32_t distance) {
    // A distance reaching further back than the history held (at most 32 KiB) is error 10.
    if (distance > m_history) return 10;
    int error = 0;
    // Copying byte by byte lets a match overlap its own output; e.g. distance 1 and length 5 write
    // the last byte five times. putByte also handles a window that fills mid-match.
    for (uint32_t i = 0; i < m_matchLength; ++i) {
        if (!putByte(m_window[m_writePos - distance], 6, error)) return error;
    }
    return 0;
}

// The storage exists: the code-length table, read first, lives in it too.
int InflateState::buildDynamicTables() {
    uint32_t* lit = m_dynamic;
    uint32_t* dist = m_dynamic + kLitTableSize;
    // The literal/length lengths come first in m_lengths and the distance lengths right after
    // them; 3 and 5 are the same numbers used for undecodable codes.
    if (!buildTable(m_lengths, m_numLit, Alphabet::LiteralLength, lit, kLitTableSize, m_litBits)) return 3;
    if (!buildTable(m_lengths + m_numLit, m_numDist, Alphabet::Distance, dist, kDistTableSize, m_distBits)) return 5;
    m_litTable = lit;
    m_distTable = dist;
    return 0;
}

// The hot loop of a block, run while at least 16 input bytes and a whole match of
// window room (plus a few literals) are left. A refill gives at least 56 bits: enough
// for up to three literals, or a length and a distance with their extra bits (48).
int InflateState::decodeFast() {
    const unsigned char* in = m_in;
    // Stopping 16 bytes short keeps every 8-byte load inside the input, even after the first
    // refill has moved in forward by up to 7 bytes.
    const unsigned char* const inLast = m_inEnd - 16;
    uint64_t bits = m_bitBuffer;
    unsigned count = m_bitCount;
    unsigned char* const window = m_window;
    uint32_t pos = m_writePos;
    // At most two literals and then a match of 258, copied in 16-byte blocks (272 bytes), can
    // follow a position at this limit. That ends 8 bytes past kWindowEnd, inside kWindowSlack.
    constexpr uint32_t kPosLimit = kWindowEnd - kMaxMatch - 8;
    const uint32_t* const litTable = m_litTable;
    const uint32_t litMask = (1u << m_litBits) - 1;
    const uint32_t* const distTable = m_distTable;
    const uint32_t distMask = (1u << m_distBits) - 1;
    int error = 0;

    // The bits above count always hold the next input bytes, exactly where a later
    // refill puts them, so refilling only ORs in what is already there.
    auto refill = [&] {
        // e.g. with count 10, in moves forward (63 - 10) >> 3 = 6 bytes and count becomes 10 | 56
        // = 58, the same as 10 + 48. The bits of the last two loaded bytes sit above count, not
        // yet counted.
        bits |= load64le(in) << count;
        in += (63 - count) >> 3;
        count |= 56;
    };
    auto consume = [&](unsigned n) {
        bits >>= n;
        count -= n;
    };
    auto lookup = [&](const uint32_t* table, uint32_t mask) {
        uint32_t e = table[bits & mask];
        if ((entryOp(e) & 0xF0) == kLink) {
            consume(entryBits(e));
            // Once the root bits are consumed, the bits now at the bottom index the sub-table.
            e = table[entryValue(e) + (bits & ((1u << (entryOp(e) & 0x0F)) - 1))];
        }
        consume(entryBits(e));
        return e;
    };

    while (in <= inLast && pos <= kPosLimit) {
        refill();
        uint32_t e = lookup(litTable, litMask);
        // Literals come in runs: take more while the bits for a whole code are there.
        int more = 2;
        while (entryOp(e) == kLiteral) {
            window[pos++] = static_cast<unsigned char>(entryValue(e));
            // Goes on only while a whole 15-bit code is still held.
            if (more-- == 0 || count < kMaxCodeBits) break;
            e = lookup(litTable, litMask);
        }
        uint32_t op = entryOp(e);
        if (op == kLiteral) continue;
        // Neither literal nor length base: end of block, or an invalid entry, which is error 3.
        if ((op & 0xF0) != kBase) {
            if (op == kEndOfBlock) {
                m_state = kBlockHeader;
            } else {
                error = 3;
            }
            break;
        }
        // The worst case is 5 + 15 + 13 = 33 bits. This second load stays in bounds because the
        // first one moved in forward by at most 7 bytes and the loop began 16 bytes before the
        // end.
        if (count < 33) refill();   // a length's extra bits, a distance and its extra bits
        const uint32_t length = entryValue(e) + static_cast<uint32_t>(bits & ((1u << (op & 0x0F)) - 1));
        consume(op & 0x0F);
        e = lookup(distTable, distMask);
        op = entryOp(e);
        if ((op & 0xF0) != kBase) {
            error = 5;
            break;
        }
        const uint32_t distance = entryValue(e) + static_cast<uint32_t>(bits & ((1u << (op & 0x0F)) - 1));
        consume(op & 0x0F);
        // The history available is what existed before this call plus everything this call has
        // written so far.
        if (distance > m_history + (pos - m_writePos)) {
            error = 10;
            break;
        }
        unsigned char* to = window + pos;
        const unsigned char* from = to - distance;
        pos += length;
        // With the source at least 16 bytes back, no 16-byte block reads bytes that the same block
        // writes.
        if (distance >= 16) {
            // Whole blocks may run past the match into room no history lives in.
            for (uint32_t i = 0; i < length; i += 16) std::memcpy(to + i, from + i, 16);
        } else if (distance >= 8) {
            // 8 to 15 bytes back, each 8-byte block reads only bytes that are already final.
            for (uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
        } else if (distance == 1) {
            std::memset(to, *from, length);
        } else {
            // Byte by byte, so an overlapping source repeats; e.g. distance 3 and length 7 turn
            // "abc" into "abcabca".
            for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
        }
    }
    const uint32_t written = pos - m_writePos;
    m_history = m_history + written > kWindow ? kWindow : m_history + written;
    m_writePos = pos;
    // Give back the bytes whose bits are not yet counted.
    m_in = in;
    // Bits above count belong to bytes that in has not passed, so they are cleared; needBits reads
    // those bytes again later.
    m_bitBuffer = count == 64 ? bits : bits & ((uint64_t(1) << count) - 1);
    m_bitCount = count;
    return error;
}

// One action of the state machine. kNeedInput: the state needs bits that have not
// arrived; kStop: the stream is finished or an error was set.
InflateState::Step InflateState::step(int& error) {
    switch (m_state) {
    case kZlibHeader: {
        m_zlibHeaderSeen = true;
        if (!needBits(16)) return kNeedInput;
        const uint32_t first = takeBits(8);
        const uint32_t second = takeBits(8);
        // Checks the two header bytes of RFC 1950: method 8, window exponent at most 7, no preset
        // dictionary, and the pair read as a 16-bit number a multiple of 31. e.g. 0x78 0x9C gives
        // 30876 = 31 × 996. Anything else is error 1.
        if ((first & 0x0F) != 8 || (first >> 4) > 7 || (second & 0x20) != 0 || (first * 256 + second) % 31 != 0) {
            error = 1;
            return kStop;
        }
        m_state = kBlockHeader;
        return kProgress;
    }
    case kBlockHeader:
        // After the last block, a zlib stream moves on to its trailer and a raw stream is
        // finished.
        if (m_lastBlockSeen) {
            if (m_zlibHeaderSeen) {
                m_state = kTrailer;
                return kProgress;
            }
            m_finished = true;
            return kStop;
        }
        if (!needBits(3)) return kNeedInput;
        m_lastBlockSeen = takeBits(1) != 0;
        switch (takeBits(2)) {
        case 0:
            // Stored data starts on a byte boundary. Because bytes enter the buffer whole,
            // m_bitCount & 7 is exactly the rest of the current byte.
            takeBits(m_bitCount & 7);
            m_state = kStoredLength;
            return kProgress;
        case 1:
            useFixedTables();
            m_state = kLiteralLength;
            return kProgress;
        case 2:
            m_state = kDynamicCounts;
            return kProgress;
        default:
            // Block type 3 is reserved and gives error 9.
            error = 9;
            return kStop;
        }
    case kDynamicCounts:
        if (!needBits(14)) return kNeedInput;
        // Per RFC 1951, a dynamic header sends 257 to 288 literal/length lengths, 1 to 32 distance
        // lengths and 4 to 19 code-length lengths.
        m_numLit = takeBits(5) + 257;
        m_numDist = takeBits(5) + 1;
        m_numCodeLength = takeBits(4) + 4;
        m_index = 0;
        // Code-length symbols that are not sent keep length 0.
        std::memset(m_codeLengthLengths, 0, sizeof m_codeLengthLengths);
        m_state = kCodeLengthCodes;
        return kProgress;
    case kCodeLengthCodes:
        // Resumes at m_index when input ran out partway through the list.
        while (m_index < m_numCodeLength) {
            if (!needBits(3)) return kNeedInput;
            m_codeLengthLengths[kCodeLengthOrder[m_index++]] = static_cast<uint8_t>(takeBits(3));
        }
        // Allocated once and reused by later dynamic blocks. The code-length table sits after the
        // literal and distance tables, so building those never overwrites it.
        if (m_dynamic == nullptr) {
            m_dynamic = new (std::nothrow) uint32_t[kLitTableSize + kDistTableSize + kCodeLengthTableSize];
            if (m_dynamic == nullptr) {
                error = 2;
                return kStop;
            }
        }
        m_codeLengthTable = m_dynamic + kLitTableSize + kDistTableSize;
        if (!buildTable(m_codeLengthLengths, 19, Alphabet::CodeLength, m_codeLengthTable, kCodeLengthTableSize,
                        m_codeLengthBits)) {
            error = 2;
            return kStop;
        }
        m_index = 0;
        m_state = kCodeLengths;
        return kProgress;
    case kCodeLengths: {
        const unsigned total = m_numLit + m_numDist;
        while (m_index < total) {
            uint32_t e = 0;
            const Step decoded = decodeOrFail(m_codeLengthTable, m_codeLengthBits, e, 2, error);
            if (decoded != kProgress) return decoded;
            const unsigned symbol = entryValue(e);
            // Symbols 0 to 15 are lengths themselves. 16 repeats the previous length 3 to 6 times,
            // 17 repeats zero 3 to 10 times, and 18 repeats zero 11 to 138 times.
            if (symbol < 16) {
                m_lengths[m_index++] = static_cast<uint8_t>(symbol);
                continue;
            }
            if (symbol == 16) {
                // A 16 before any length has been read repeats 0.
                m_repeatValue = m_index > 0 ? m_lengths[m_index - 1] : 0;
                m_repeatExtraBits = 2;
                m_repeatBase = 3;
            } else {
                m_repeatValue = 0;
                m_repeatExtraBits = symbol == 17 ? 3 : 7;
                m_repeatBase = symbol == 17 ? 3 : 11;
            }
            m_state = kRepeatBits;
            return kProgress;
        }
        m_codeLengthTable = nullptr;
        error = buildDynamicTables();
        if (error != 0) return kStop;
        m_state = kLiteralLength;
        return kProgress;
    }
    case kRepeatBits: {
        if (!needBits(m_repeatExtraBits)) return kNeedInput;
        const unsigned total = m_numLit + m_numDist;
        // A repeat never runs past the last length; the surplus is dropped.
        for (unsigned n = m_repeatBase + takeBits(m_repeatExtraBits); n > 0 && m_index < total; --n)
            m_lengths[m_index++] = m_repeatValue;
        m_state = kCodeLengths;
        return kProgress;
    }
    case kLiteralLength: {
        uint32_t e = 0;
        const Step decoded = decodeOrFail(m_litTable, m_litBits, e, 3, error);
        if (decoded != kProgress) return decoded;
        const uint32_t op = entryOp(e);
        // A write failure while a full window is flushed is error 4.
        if (op == kLiteral) return putByte(static_cast<unsigned char>(entryValue(e)), 4, error) ? kProgress : kStop;
        if (op == kEndOfBlock) {
            m_state = kBlockHeader;
        } else if ((op & 0xF0) == kBase) {
            // m_current keeps the length entry until its extra bits arrive.
            m_current = e;
            m_state = kLengthBits;
        }
        return kProgress;
    }
    case kLengthBits: {
        const unsigned extra = entryOp(m_current) & 0x0F;
        if (!needBits(extra)) return kNeedInput;
        // e.g. symbol 266 (base 13, 1 extra bit) with extra bit 1 gives length 14.
        m_matchLength = entryValue(m_current) + takeBits(extra);
        m_state = kDistance;
        return kProgress;
    }
    case kDistance: {
        const Step decoded = decodeOrFail(m_distTable, m_distBits, m_current, 5, error);
        if (decoded != kProgress) return decoded;
        if ((entryOp(m_current) & 0xF0) != kBase) {   // distance codes 30 and 31
            error = 5;
            return kStop;
        }
        m_state = kDistanceBits;
        return kProgress;
    }
    case kDistanceBits: {
        const unsigned extra = entryOp(m_current) & 0x0F;
        if (!needBits(extra)) return kNeedInput;
        const uint32_t distance = entryValue(m_current) + takeBits(extra);
        m_state = kLiteralLength;
        // The next state is set first, so after a successful copy decoding goes on with the next
        // literal/length code.
        error = copyMatch(distance);
        return error == 0 ? kProgress : kStop;
    }
    case kStoredLength:
        if (!needBits(16)) return kNeedInput;
        // LEN, then NLEN, each 16 bits from the byte-aligned stream.
        m_storedLeft = takeBits(16);
        m_state = kStoredComplement;
        return kProgress;
    case kStoredComplement:
        if (!needBits(16)) return kNeedInput;
        // e.g. LEN 5 must be followed by NLEN 0xFFFA; a mismatch is error 7.
        if ((takeBits(16) ^ 0xFFFF) != m_storedLeft) {
            error = 7;
            return kStop;
        }
        // An empty stored block goes straight to the next header.
        m_state = m_storedLeft == 0 ? kBlockHeader : kStoredBytes;
        return kProgress;
    case kStoredBytes:
        // Whole bytes still in the bit buffer come first, as they precede m_in.
        while (m_storedLeft > 0 && m_bitCount >= 8) {
            --m_storedLeft;
            if (!putByte(static_cast<unsigned char>(takeBits(8)), 8, error)) return kStop;
        }
        while (m_storedLeft > 0 && m_in < m_inEnd) {
            // Whole runs straight from the input, up to the end of the window's room.
            uint32_t n = static_cast<uint32_t>(m_inEnd - m_in);
            if (n > m_storedLeft) n = m_storedLeft;
            // One byte short of the room, so the putByte below is the write that fills the window
            // and triggers its flush. e.g. with m_writePos at 65000, 535 bytes are copied and
            // putByte stores the next one at 65535.
            if (n > kWindowEnd - m_writePos - 1) n = kWindowEnd - m_writePos - 1;
            if (n > 0) {
                std::memcpy(m_window + m_writePos, m_in, n);
                m_in += n;
                m_writePos += n;
                m_storedLeft -= n;
                m_history = m_history + n > kWindow ? kWindow : m_history + n;
            }
            if (m_storedLeft > 0 && m_in < m_inEnd) {
                --m_storedLeft;
                if (!putByte(*m_in++, 8, error)) return kStop;
            }
        }
        if (m_storedLeft > 0) return kNeedInput;
        m_state = kBlockHeader;
        return kProgress;
    case kTrailer:
        if (!needBits(8)) return kNeedInput;
        // The trailer starts on a byte boundary, so the rest of the current byte is dropped.
        takeBits(m_bitCount & 7);
        if (!needBits(32)) return kNeedInput;
        // The Adler-32 trailer is stored most significant byte first, while takeBits assembles
        // bytes lowest first, hence the swap.
        m_trailer = __builtin_bswap32(takeBits(32));
        m_finished = true;
        return kStop;
    }
    return kStop;
}

bool InflateState::inflateBlock(const unsigned char* input, uint32_t count, uint32_t& leftover, Output& out,
                                ProgressMonitor* monitor, LogBase& log) {
    leftover = 0;
    if (m_window == nullptr) {
        // Allocated on the first call and kept; writing starts at kWindow with no history yet.
        m_window = new (std::nothrow) unsigned char[kWindowEnd + kWindowSlack];
        if (m_window == nullptr) return false;
        m_writePos = m_flushedPos = kWindow;
    }
    if (m_finished) {
        // Once the stream has finished, all further input is handed back as leftover.
        leftover = count;
        return true;
    }
    m_in = input;
    // A null input gives an empty range whatever count says.
    m_inEnd = input != nullptr ? input + count : input;
    m_out = &out;
    m_monitor = monitor;
    m_log = &log;

    int error = 0;
    for (;;) {
        // The same bounds decodeFast's loop tests, so that call makes at least one pass. step then
        // handles one action slowly, e.g. near the end of the input or of the window.
        if (m_state == kLiteralLength && m_inEnd - m_in >= 16 && m_writePos <= kWindowEnd - kMaxMatch - 8) {
            error = decodeFast();
            if (error != 0) break;
        }
        // kNeedInput and kStop both end this call; the state is kept for the next one.
        if (step(error) != kProgress) break;
    }
    if (error != 0) {
        log.logDataLong("decodeErrNum", error);
        log.logError("inflate decode error.");
        return false;
    }
    // Each call writes out everything decoded so far, even when the stream has not finished.
    if (!flushWindow(log)) {
        log.logError("Failed to flush to output.");
        return false;
    }
    // Whole bytes still unread in the bit buffer also count; e.g. 3 input bytes past the end plus
    // 16 buffered bits give 5.
    if (m_finished) leftover = static_cast<uint32_t>(m_inEnd - m_in) + m_bitCount / 8;
    return true;
}
