#pragma once
// What one call of the reader keeps while a server-started key exchange runs in it.
#include <cstdint>

struct SshKexRun {
    bool waitingForRekey = false;
    bool satisfiedDuringRekey = false;
    uint32_t initMsgType = 0;    // 30 or 32
    uint32_t replyMsgType = 0;   // 31 or 33
    uint32_t numBits = 0;
    uint32_t pbits = 0;
    uint32_t idleTimeoutMs_1 = 0;   // the reader's own idle time-out
};
