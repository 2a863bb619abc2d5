#pragma once
// One identifier-and-length header of BER, as both decoders read it: tag numbers of up
// to four extra octets, lengths of up to four octets or indefinite.
#include <cstdint>

class LogBase;

struct AsnHeader {
    int32_t tag = 0;
    uint8_t cls = 0;             // 0 universal .. 3 private
    bool constructed = false;
    uint32_t length = 0;         // 0 when indefinite
    uint32_t headerLength = 0;   // identifier and length octets taken
    bool indefinite = false;
    bool endOfContents = false;  // the pair 00 00
};

// The item tree's reader; octetCount grows by the octets taken. With the log's
// verboseAsn1 option the header is traced.
bool parseAsnHeader(const unsigned char* data, uint32_t remaining, AsnHeader& header, uint32_t& octetCount,
                    LogBase& log);
// The same reading with the editable tree's messages, never traced.
bool parseBerHeader(const unsigned char* data, uint32_t remaining, AsnHeader& header, uint32_t& octetCount,
                    LogBase& log);
