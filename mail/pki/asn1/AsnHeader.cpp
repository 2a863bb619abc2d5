/*
 * Reads one BER identifier-and-length header into an AsnHeader for the two item decoders.
 * parseAsnHeader and parseBerHeader both run parseHeader and differ only in the wording of two
 * error lines and in tracing, which the first does under the log's verboseAsn1 option. parseHeader
 * reads the identifier octet, then a long tag number through readLongTag when needed, then the
 * length through readLength, all advancing one shared position. octetCount grows by that position
 * only when the whole header is read.
 */
#include "pki/asn1/AsnHeader.h"

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"

namespace {

// The two trees grew up with slightly different wording for two of the errors.
struct HeaderTexts {
    const char* zeroTag;
    const char* longLength;
};
constexpr HeaderTexts kItemTexts = {"Error in BER encoding: tag is zero but length is not.",
                                    "ASN.1 length should not be more than 4 bytes in definite long-form."};
constexpr HeaderTexts kBerTexts = {"error in BER encoding: tag is zero but length is not.",
                                   "ASN.1 length cannot be more than 4 bytes in definite long-form."};

void logNotAsn1(const char* first, LogBase& log) {
    log.logError(first);
    log.logError("This error typically occurs when trying to decode data that is not ASN.1");
    log.logError("A common cause is when decrypting ASN.1 data with an invalid password,");
    log.logError("which results in garbage data. An attempt is made to decode the garbage bytes");
    log.logError("as ASN.1, and this error occurs...");
}

// Reads the tag number after an identifier octet with low bits 31: 7 bits an octet,
// at most three octets with the top bit set before the last one.
bool readLongTag(const unsigned char* data, uint32_t remaining, uint32_t& pos, int32_t& tag, LogBase& log) {
    uint32_t value = 0;
    for (int continuations = 0;; ++continuations) {
        if (pos >= remaining) {
            log.logError("premature end of BER encoding (B)");
            return false;
        }
        const unsigned char b = data[pos++];
        // Seven bits an octet: 1F 81 01 gives (1 << 7) | 1 = 129; four octets hold at most 28
        // bits, so the value never overflows.
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
        if (continuations == 3) {
            log.logError("cannot parse BER tag > 4 octets");
            return false;
        }
    }
    tag = static_cast<int32_t>(value);
    return true;
}

bool readLength(const unsigned char* data, uint32_t remaining, uint32_t& pos, AsnHeader& h,
                const HeaderTexts& texts, LogBase& log) {
    if (pos >= remaining) {
        log.logError("premature end of BER encoding (C)");
        return false;
    }
    const unsigned char first = data[pos++];
    // Below 0x80 the octet is the length; 0x80 marks indefinite length with length left 0; 0x81 to
    // 0x84 give that many length octets high first, so 82 01 00 is 256; larger first octets are
    // refused.
    if (first < 0x80) {
        h.length = first;
    } else if (first == 0x80) {
        h.indefinite = true;
    } else if (first <= 0x84) {
        const uint32_t count = first & 0x7F;
        if (remaining - pos < count) {
            log.logError("premature end of BER encoding (D)");
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) h.length = (h.length << 8) | data[pos++];
    } else {
        logNotAsn1(texts.longLength, log);
        return false;
    }
    return true;
}

void traceHeader(unsigned char id, const AsnHeader& h, LogBase& log) {
    log.logDataHex("id", id);
    log.logDataLong("class", h.cls);
    log.logInfo(h.constructed ? "constructed" : "primitive");
    log.logDataLong("tag", h.tag);
    log.logDataUint32("dataLen", h.length);
}

bool parseHeader(const unsigned char* data, uint32_t remaining, AsnHeader& h, uint32_t& octetCount,
                 const HeaderTexts& texts, bool trace, LogBase& log) {
    // Reset first so no field survives from an earlier header read into the same struct.
    h = AsnHeader();
    if (data == nullptr || remaining == 0) {
        log.logError("nothing to parse.");
        return false;
    }
    uint32_t pos = 0;
    const unsigned char id = data[pos++];
    // A zero identifier is accepted only as the end-of-contents pair 00 00, which takes two octets
    // and has no length.
    if (id == 0x00) {
        if (remaining < 2) {
            log.logError("premature end of ASN encoding (A)");
            return false;
        }
        if (data[1] != 0x00) {
            log.logError(texts.zeroTag);
            return false;
        }
        h.endOfContents = true;
        h.headerLength = 2;
        octetCount += 2;
        if (trace) log.logInfo("end-of-contents marker.");
        return true;
    }
    // The top two bits give the class, bit 0x20 the form and the low five the tag: 0x30 is a
    // universal constructed tag 16.
    h.cls = id >> 6;
    h.constructed = (id & 0x20) != 0;
    h.tag = id & 0x1F;
    if (h.tag == 31) {
        // An identifier with low bits 31 as the last octet leaves no tag octet to read.
        if (pos >= remaining) {
            log.logError("premature end of BER encoding (A)");
            return false;
        }
        if (!readLongTag(data, remaining, pos, h.tag, log)) return false;
    }
    if (!readLength(data, remaining, pos, h, texts, log)) return false;
    // A header that ends the data with a non-zero length is refused; content shorter than the
    // length beyond that is not checked here.
    if (pos == remaining && h.length != 0) {
        log.logError("premature end of BER encoding (E)");
        return false;
    }
    h.headerLength = pos;
    octetCount += pos;
    if (trace) traceHeader(id, h, log);
    return true;
}

}  // namespace

bool parseAsnHeader(const unsigned char* data, uint32_t remaining, AsnHeader& header, uint32_t& octetCount,
                    LogBase& log) {
    LogContextExitor ctx(log, "parseAsnHeader", log.verboseAsn1);
    return parseHeader(data, remaining, header, octetCount, kItemTexts, log.verboseAsn1, log);
}

bool parseBerHeader(const unsigned char* data, uint32_t remaining, AsnHeader& header, uint32_t& octetCount,
                    LogBase& log) {
    return parseHeader(data, remaining, header, octetCount, kBerTexts, false, log);
}
