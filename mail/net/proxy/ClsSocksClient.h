#pragma once
// The SOCKS settings of one mail session, handed to every connect. Version 4 or 5
// sends the connection through that SOCKS server; any other version leaves the road
// to the HTTP proxy or a direct connect. The handshakes use the texts in the
// process's ANSI code page.
#include <cstdint>

#include "foundation/XString.h"

class StringBuffer;

class ClsSocksClient {
public:
    ClsSocksClient();
    virtual ~ClsSocksClient() = default;

    // Texts in UTF-8.
    void put_Hostname(const char* text) { m_hostname.setFromUtf8(text); }
    void put_Username(const char* text) { m_username.setFromUtf8(text); }
    void put_Password(const char* text) { m_password.setFromUtf8(text); }
    void put_Port(int32_t port) { m_port = port; }
    void put_Version(int32_t version) { m_version = version; }

    int32_t getPort() const { return m_port; }
    int32_t getVersion() const { return m_version; }
    // The ANSI forms, replacing out.
    void getHostname(StringBuffer& out) const { ansiOf(m_hostname, out); }
    void getUsername(StringBuffer& out) const { ansiOf(m_username, out); }
    void getPassword(StringBuffer& out) const { ansiOf(m_password, out); }   // wipe it after use

private:
    static void ansiOf(const XString& text, StringBuffer& out);

    int32_t m_port = 1080;
    int32_t m_version = 0;
    XString m_username;
    XString m_password;
    XString m_hostname;
};
