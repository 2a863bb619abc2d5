/*
 * Reads the mail library's XML log and sorts a failed send into one of the kinds a user can act
 * on, then words that kind for the user. ClassifySendFailure collects every error text and matches
 * each one by prefix against the fixed lists. For a certificate issued to other names, it also
 * keeps the host asked and the names found. SendFailureReason turns the result into one translated
 * sentence, and TrustedRootFolder names where a root certificate must be copied for the library to
 * trust it.
 */
#include "mail/SendFailure.h"

#include <QDir>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// Texts of the library's log that mark each failure, compared from their start.
constexpr const char* kUntrustedCertificateTexts[] = {
    "Server certificate is not trusted",
    "The chain does not end in a trusted root certificate.",
    "Unable to build certificate chain to root",
};
// A prefix of "535" matches any reply text that begins with that code, whatever the server writes
// after it.
constexpr const char* kLoginRefusedTexts[] = {
    "535",   // the server's reply to a login it does not accept
    "Failed to get response to login",
    "Non-success response for AUTH",
    "Failed to get successful CRAM-MD5 response",
    "Logon denied",
    "NTLM authentication failed",
};
constexpr const char* kNoAnswerTexts[] = {
    "Timeout",
    "Connection rejected",
    "DNS lookup failed",
    "DNS timeout",
    "Failed to get initial SMTP response",
};

// True when `text` begins, letter case counting, with one of the prefixes.
template <std::size_t N>
bool StartsWithAnyOf(const QString& text, const char* const (&prefixes)[N]) {
    for (const char* prefix : prefixes)
        if (text.startsWith(QLatin1String(prefix))) return true;
    return false;
}

}  // namespace

SendFailure ClassifySendFailure(const QByteArray& logXml) {
    // Every error and every ConnectFailReason; after a wrong name, the names it was about.
    QStringList reported;
    SendFailure failure;
    bool wrongName = false;
    QXmlStreamReader xml(logXml);
    // A malformed log ends the loop at the error, since atEnd() turns true then; the texts read so
    // far still count. An empty log leaves the kind Unknown.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QStringView name = xml.name();
        if (name == u"error" || name == u"ConnectFailReason") {
            const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            // Once that text is seen it stays seen, so only the hostname and certificateName
            // elements that follow it in the log are kept.
            wrongName = wrongName || text == u"The server certificate is not for the host connected to.";
            reported << text;
        } else if (name == u"hostname" && wrongName) {
            failure.hostAsked = xml.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (name == u"certificateName" && wrongName) {
            failure.certificateNames << xml.readElementText(QXmlStreamReader::SkipChildElements);
        }
    }
    const auto any = [&reported](const auto& prefixes) {
        return std::any_of(reported.begin(), reported.end(),
                           [&prefixes](const QString& text) { return StartsWithAnyOf(text, prefixes); });
    };
    // A failed check of the certificate also breaks the connection: it is told first.
    if (wrongName) failure.kind = SendFailure::WrongName;
    else if (any(kUntrustedCertificateTexts)) failure.kind = SendFailure::UntrustedCertificate;
    else if (any(kLoginRefusedTexts)) failure.kind = SendFailure::LoginRefused;
    else if (any(kNoAnswerTexts)) failure.kind = SendFailure::NoAnswer;
    // Only WrongName carries the host and the names; every other kind comes back with both empty.
    if (failure.kind != SendFailure::WrongName) return SendFailure{failure.kind, {}, {}};
    return failure;
}

QString TrustedRootFolder() {
    // A relative or unset XDG_DATA_HOME falls back to the home folder: unset with home "/home/u"
    // gives "/home/u/.local/share" plus the fixed suffix. cleanPath drops doubled slashes, such as
    // those from an XDG_DATA_HOME ending in "/", and one "/" is put back at the end.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (!base.startsWith(u'/')) base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/plandora/certs/ROOT")) + u'/';
}

QString SendFailureReason(const SendFailure& failure, const QString& server,
                          const std::function<QString(const QString&)>& translate) {
    switch (failure.kind) {
        case SendFailure::Cancelled:
            return translate(QStringLiteral("Ha cancelado el envío."));
        case SendFailure::UntrustedCertificate:
            return translate(QStringLiteral("El certificado del servidor no es de confianza. Si confía en él, "
                                            "copie el archivo de su certificado raíz en la carpeta %1"))
                .arg(TrustedRootFolder());
        case SendFailure::WrongName:
            // With no hostname in the log the configured server stands for it; with no certificate
            // names, "-" is shown.
            return translate(QStringLiteral("El certificado del servidor no es para el nombre %1, sino para: %2"))
                .arg(failure.hostAsked.isEmpty() ? server : failure.hostAsked,
                     failure.certificateNames.isEmpty() ? QStringLiteral("-")
                                                        : failure.certificateNames.join(QStringLiteral(", ")));
        case SendFailure::LoginRefused:
            return translate(QStringLiteral("El servidor ha rechazado el usuario o la contraseña. Compruébelos en la "
                                            "configuración del correo."));
        case SendFailure::NoAnswer:
            return translate(QStringLiteral("El servidor %1 no responde. Compruebe su nombre y su puerto en la "
                                            "configuración del correo, y la conexión a internet."))
                .arg(server);
        // Unknown has no sentence, so the caller shows only the log's path.
        case SendFailure::Unknown:
            break;
    }
    return {};
}
