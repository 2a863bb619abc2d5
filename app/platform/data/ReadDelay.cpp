/*
 * Reads the variable once, at first call; each call then sleeps that long when positive.
 */
#include "platform/data/ReadDelay.h"

#include <QtGlobal>

#include <chrono>
#include <thread>

void WaitAsASlowReadWould() {
    static const int delayMs = qEnvironmentVariableIntValue("PLANDORA_READ_DELAY_MS");
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
}
