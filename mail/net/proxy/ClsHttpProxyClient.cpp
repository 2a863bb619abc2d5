/*
 * Holds the proxy settings, filling host and port from the environment's proxy for the scheme when
 * no host is set and useIeProxy is on.
 */
#include "net/proxy/ClsHttpProxyClient.h"

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "net/proxy/SystemProxy.h"

ClsHttpProxyClient::ClsHttpProxyClient() { m_password.setSecure(true); }

void ClsHttpProxyClient::getPassword(XString& out) const {
    // Marking out secure before the copy keeps the password only in wiped memory.
    out.setSecure(true);
    out.copyFromX(m_password);
}

void ClsHttpProxyClient::getProxyHostAndPort(bool useTls, StringBuffer& hostOut, int32_t& portOut, LogBase& log) {
    if (m_hostname.isEmpty() && m_useIeProxy) {
        LogContextExitor context(log, "GetIEProxySetting");
        StringBuffer proxy;
        bool enabled = false;
        getIeProxySetting(useTls ? "https" : "http", proxy, enabled, log);
        if (proxy.getSize() != 0 && log.verboseLogging) {
            log.logDataSb("IE_Proxy", proxy);
            log.logDataLong("IE_ProxyEnabled", enabled ? 1 : 0);
        }
        if (enabled && proxy.getSize() != 0) {
            StringBuffer host;
            // Port 80 is the start value given to splitProxyHostPort. Storing the host makes later
            // calls skip the lookup; a disabled or empty setting leaves the host empty, so each
            // call looks again.
            int32_t port = 80;
            splitProxyHostPort(proxy, host, port);
            m_hostname.setFromSbUtf8(host);
            m_port = port;
        }
    }
    hostOut.setString(m_hostname.getUtf8());
    portOut = m_port;
}
