/*
 * Holds the one registered send routine in a function-local static: null until registered, and
 * replaced by each later registration.
 */
#include "mail/SmtpSendRoutine.h"

namespace {
SmtpSendRoutine& registeredRoutine() {
    static SmtpSendRoutine routine = nullptr;
    return routine;
}
}  // namespace

void RegisterSmtpSendRoutine(SmtpSendRoutine routine) { registeredRoutine() = routine; }

SmtpSendRoutine RegisteredSmtpSendRoutine() { return registeredRoutine(); }
