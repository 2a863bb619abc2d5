#pragma once
// One direct-tcpip channel of an SSH transport: the client's and the server's channel
// numbers, the two windows and packet sizes, and what the server has said (EOF, CLOSE,
// exit status). Channel numbers come from one process-wide counter that starts at 100
// and is safe to share between threads. The destructor checks the validity marker.
#include <cstdint>

#include "foundation/StringBuffer.h"
#include "foundation/TarnvikObject.h"

struct MarkerTestAccess;

class SshChannel : public TarnvikObject {
public:
    static constexpr uint32_t kDefaultWindow = 0x50000;
    static constexpr uint32_t kDefaultMaxPacket = 0x8000;

    SshChannel();
    ~SshChannel() override;
    SshChannel(const SshChannel&) = delete;
    SshChannel& operator=(const SshChannel&) = delete;

    static uint32_t nextClientChannelNum();   // 100, 101, ... for the process

    StringBuffer channelType;
    uint32_t clientChannelNum = 0;
    int32_t clientInitialWindowSize = kDefaultWindow;
    uint32_t clientMaxPacketSize = kDefaultMaxPacket;
    uint32_t serverChannelNum = 0;
    uint32_t serverInitialWindowSize = 0;
    uint32_t serverMaxPacketSize = 0;
    uint32_t receiveWindow = kDefaultWindow;
    uint32_t sendWindow = 0;
    bool eofReceived = false;
    bool closeReceived = false;
    bool closeSent = false;
    bool exitStatusReceived = false;
    uint32_t exitStatus = 0;
    StringBuffer directTcpHost;
    uint32_t directTcpPort = 0;

private:
    friend struct MarkerTestAccess;
    static constexpr uint32_t kMarker = 0xA611CBBC;
    uint32_t m_marker = kMarker;
};
