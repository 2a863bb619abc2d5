#pragma once
// Why a send failed, told in the user's terms. The mail library leaves the whole story in
// its log (the XML of "error.txt"); the few failures a user can mend are picked out of it.
#include <QString>
#include <QStringList>

#include <functional>

struct SendFailure {
    enum Kind {
        Unknown,               // only the log tells
        Cancelled,             // the user stopped the send
        UntrustedCertificate,  // the server's chain does not end in a trusted root
        WrongName,             // the certificate is for other names than the one asked
        LoginRefused,          // the server refused the user name or the password
        NoAnswer,              // no connection, or the server did not answer in time
    } kind = Unknown;
    QString hostAsked;                // WrongName: the name the certificate was checked for
    QStringList certificateNames;     // WrongName: the names it holds
};

SendFailure ClassifySendFailure(const QByteArray& logXml);

// The folder whose certificates the library trusts as roots: $XDG_DATA_HOME (an absolute
// one), else ~/.local/share, then "/plandora/certs/ROOT/".
QString TrustedRootFolder();

// One or two sentences in the user's language (`translate` takes the Spanish text) on what
// went wrong and what to do; empty for Unknown. `server` is the configured server's name.
QString SendFailureReason(const SendFailure& failure, const QString& server,
                          const std::function<QString(const QString&)>& translate);
