/*
 * Gives each SSH channel a process-wide client channel number and zeroes the channel's numbers,
 * window sizes and type when it is destroyed.
 */
#include "net/ssh/SshChannel.h"

#include <atomic>

#include "foundation/ValidityMarker.h"

namespace {
// Starts at 100; the atomic increment gives concurrent callers distinct numbers.
std::atomic<uint32_t> g_nextChannelNum{100};
}

SshChannel::SshChannel() = default;

SshChannel::~SshChannel() {
    checkMarker(m_marker, kMarker);
    clearMarker(m_marker);
    clientChannelNum = serverChannelNum = 0;
    clientInitialWindowSize = 0;
    clientMaxPacketSize = serverInitialWindowSize = serverMaxPacketSize = 0;
    receiveWindow = sendWindow = 0;
    channelType.clearAndFree();
}

uint32_t SshChannel::nextClientChannelNum() { return g_nextChannelNum.fetch_add(1, std::memory_order_relaxed); }
