#include "mail/SmtpSendRoutine.h"

namespace {
SmtpSendRoutine& Registered() {
    static SmtpSendRoutine routine = nullptr;
    return routine;
}
}  // namespace

void RegisterSmtpSendRoutine(SmtpSendRoutine routine) { Registered() = routine; }

SmtpSendRoutine RegisteredSmtpSendRoutine() { return Registered(); }
