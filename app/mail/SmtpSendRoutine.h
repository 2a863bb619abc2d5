#pragma once
// The SMTP send routine the program uses for the composer route of the send command:
// SendEmailSMTP over the mail library's public classes, registered at start once those
// classes are part of the program; a test registers a recorder. While none is registered
// the composer route stays closed, so no message ever looks sent that could not be.
// The progress callbacks (may be null) follow the send and may stop it.
#include <QString>

class TvMailManProgressW;

using SmtpSendRoutine = bool (*)(const QString& to, const QString& cc, const QString& bcc, const QString& subject,
                                 const QString& body, const QString& attachments, const QString& senderAddress,
                                 const QString& senderName, const QString& server, const QString& user,
                                 const QString& password, const QString& tls, int port, int priority, int receipt,
                                 TvMailManProgressW* progress);

void RegisterSmtpSendRoutine(SmtpSendRoutine routine);
SmtpSendRoutine RegisteredSmtpSendRoutine();   // null when none is registered
