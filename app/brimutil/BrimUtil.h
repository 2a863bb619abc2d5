#pragma once
// The two entry points of libBrimUtil.so, which the program looks up by name. Texts are
// NUL-terminated UTF-16 and never null; several addresses or files are separated by ";".
#include <cstdint>

extern "C" {
// Hands the message to the desktop's mail client through xdg-email. 1 when xdg-email
// took it (exit status 0), else 0, also when it cannot be started. xdg-email knows no
// priority and no read receipt: those two are accepted and dropped. `window` and the
// constants `mode` and `flags` (both 1) are accepted and unused.
int32_t BrimMapiSendEmail(uintptr_t window, int32_t mode, const char16_t* to, const char16_t* cc,
                          const char16_t* bcc, const char16_t* subject, const char16_t* body,
                          const char16_t* attachments, int32_t highPriority, int32_t readReceipt,
                          int32_t flags);
// The mail client sends on its own: nothing waits in a queue here. Always 1.
int32_t BrimMapiFlushQueues(uintptr_t window, int32_t mode);
}
