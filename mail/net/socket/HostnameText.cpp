/*
 * Cleans host text in place before it is connected to, resolved, retried or bound; each function
 * answers whether any text is left.
 */
#include "net/socket/HostnameText.h"

#include <initializer_list>

#include "foundation/StringBuffer.h"

bool normalizeConnectHostname(StringBuffer& host) {
    host.trimWhitespace();
    host.replaceFirst("ftp://", "");
    host.replaceFirst("http://", "");
    host.replaceFirst("https://", "");
    host.removeCharOccurrences('/');
    if (host.equalsIgnoreCase("localhost")) host.setString("127.0.0.1");
    return host.getSize() != 0;
}

bool normalizeResolveHostname(StringBuffer& host) {
    host.replaceFirst("http://", "");
    host.replaceFirst("https://", "");
    host.truncateAtFirstChar('/');
    host.truncateAtFirstChar(':');
    host.trimWhitespace();
    return host.getSize() != 0;
}

bool cleanHostnameForRetry(StringBuffer& host) {
    host.trimWhitespace();
    for (char c : {' ', '\t', '\r', '\n', '\'', '"', '<', '>', ':', '/', '@', '?'}) host.removeCharOccurrences(c);
    StringBuffer lowered;
    for (uint32_t i = 0; i < host.getSize(); ++i) {
        unsigned char c = host.charAt(i);
        // Adds 0x20 to ASCII capitals and to bytes 0xC0 to 0xDF, one byte at a time; for example
        // "'Mail.Example.COM'" ends as "mail.example.com".
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)) c = static_cast<unsigned char>(c + 0x20);
        lowered.appendByte(c);
    }
    host.takeFrom(lowered);
    return host.getSize() != 0;
}

void cleanBindAddress(StringBuffer& address) {
    address.trimWhitespace();
    address.replaceFirst("http://", "");
    address.removeCharOccurrences('/');
}
