/*
 * Marks the password secure and yields ANSI forms of the settings through a secure-flagged
 * temporary copy.
 */
#include "net/proxy/ClsSocksClient.h"

#include "foundation/StringBuffer.h"

ClsSocksClient::ClsSocksClient() { m_password.setSecure(true); }

void ClsSocksClient::ansiOf(const XString& text, StringBuffer& out) {
    XString copy;
    copy.setSecure(true);
    copy.copyFromX(text);
    out.setString(copy.getAnsi());
}
