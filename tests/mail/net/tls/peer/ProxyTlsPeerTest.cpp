// TLS after a proxy: tinyproxy tunnels the connection with CONNECT, and the connection
// object then runs TLS to s_server through the tunnel; s_server's echo is the judge.
#include <gtest/gtest.h>

#include <string>

#include "mail/net/proxy/peer/ProxyDaemon.h"
#include "mail/net/tls/TlsTestSupport.h"
#include "mail/net/tls/peer/TlsPeerServer.h"
#include "net/proxy/ClsHttpProxyClient.h"
#include "net/tls/SChannelTarnvik.h"

namespace {

TEST(ProxyTlsPeer, RunsTlsThroughAnHttpProxyTunnel) {
    ASSERT_TRUE(programInstalled("/usr/bin/tinyproxy")) << "tinyproxy is not installed (scripts/setup installs it)";
    ASSERT_TRUE(TlsTestPki::get().ok);
    ScratchFolder scratch;
    ProxyDaemon tinyproxy(scratch, [&scratch](uint16_t port) {
        const std::string config = scratch.write(
            "tinyproxy.conf", "Port " + std::to_string(port) + "\nListen 127.0.0.1\nTimeout 60\nMaxClients 5\n");
        return std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", config};
    });
    // A port of 0 means the proxy never started.
    ASSERT_NE(tinyproxy.port(), 0) << "tinyproxy did not start";
    PeerServer server;
    ASSERT_TRUE(server.start(sServer({"-rev"})));

    ClsHttpProxyClient proxy;
    proxy.put_Hostname("127.0.0.1");
    proxy.put_Port(tinyproxy.port());
    Socket2 socket;
    Logger log;
    SocketParams params;
    bool nameNotResolved = false;
    int failReason = 0;
    // Passing the proxy makes the connect open a CONNECT tunnel first. tls set to true then runs
    // the handshake with s_server inside that tunnel.
    ASSERT_TRUE(socket.socket2Connect("127.0.0.1", uint32_t(server.port()), false, true, 0, 20000, params,
                                      nameNotResolved, failReason, nullptr, &proxy, log))
        << logOf(log);
    EXPECT_TRUE(socket.isTls());
    ASSERT_TRUE(socket.sendBytes2("proxied\n", 8, 0, 20000, params, log));
    StringBuffer reply;
    ASSERT_TRUE(socket.receiveUntilMatch("\n", reply, 20000, params, log)) << logOf(log);
    // The reversed line proves that the data went through both the tunnel and TLS, in both
    // directions.
    EXPECT_STREQ(reply.getString(), "deixorp\n");
}

}  // namespace
