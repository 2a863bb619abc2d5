#pragma once
// What the transport keeps while a server-started key exchange runs. The exchange
// outlives the read that answered its KEXINIT: a read may end on its time-out before the
// server's reply has come, and the next read carries the exchange on.
#include <cstdint>

struct SshKexRun {
    bool waitingForRekey = false;
    bool satisfiedDuringRekey = false;   // for the current read only
    uint32_t initMsgType = 0;    // 30 or 32
    uint32_t replyMsgType = 0;   // 31 or 33
    uint32_t numBits = 0;
    uint32_t pbits = 0;
    uint32_t idleTimeoutMs_1 = 0;   // the current read's own idle time-out
};
