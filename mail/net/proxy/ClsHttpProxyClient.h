#pragma once
// The HTTP proxy settings of one mail session, handed to every connect: where the
// proxy is and how to log in to it ("Basic" or "NTLM", compared without regard to
// ASCII case and surrounding white space; anything else sends no credentials at
// first). The proxy is in use when the host name is not empty and the port not 0.
// With no host name and useIeProxy set, the user's environment names the proxy
// (SystemProxy.h); the settings then keep what it gave.
#include <cstdint>

#include "foundation/XString.h"

class LogBase;
class StringBuffer;

class ClsHttpProxyClient {
public:
    ClsHttpProxyClient();
    virtual ~ClsHttpProxyClient() = default;

    // Texts in UTF-8.
    void put_AuthMethod(const char* text) { m_authMethod.setFromUtf8(text); }
    void put_Username(const char* text) { m_username.setFromUtf8(text); }
    void put_Password(const char* text) { m_password.setFromUtf8(text); }
    void put_Domain(const char* text) { m_domain.setFromUtf8(text); }
    void put_Hostname(const char* text) { m_hostname.setFromUtf8(text); }
    void put_Port(int32_t port) { m_port = port; }
    void put_UseIeProxy(bool on) { m_useIeProxy = on; }

    bool hasHttpProxy() const { return !m_hostname.isEmpty() && m_port != 0; }
    void getAuthMethod(XString& out) const { out.copyFromX(m_authMethod); }
    void getUsername(XString& out) const { out.copyFromX(m_username); }
    void getPassword(XString& out) const;   // out is marked secure
    void getDomain(XString& out) const { out.copyFromX(m_domain); }
    int32_t getPort() const { return m_port; }

    // The proxy to use (host as UTF-8); looks at the environment first when the host
    // name is empty and useIeProxy is set.
    void getProxyHostAndPort(bool useTls, StringBuffer& hostOut, int32_t& portOut, LogBase& log);

private:
    XString m_authMethod;
    XString m_username;
    XString m_password;
    XString m_domain;
    XString m_hostname;
    int32_t m_port = 80;
    bool m_useIeProxy = false;
};
