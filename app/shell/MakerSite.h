#pragma once
// The maker's web site: its home page, the remote-support page and the suggestions page.
// The host is a neutral placeholder under the reserved ".example" domain.
#include <QString>
#include <QUrl>

inline constexpr const char* kMakerName = "Plandora";
inline constexpr const char* kMakerHost = "www.plandora.example";

inline QUrl MakerPage(const QString& path = QString()) {
    return QUrl(QStringLiteral("https://") + QLatin1String(kMakerHost) + path);
}

// The suggestions page with the company's name and address and the product's name and
// version, each percent-encoded so that "&", "=", "#" or a blank cannot break the address.
QUrl SuggestionsPage(const QString& name, const QString& email, const QString& product,
                     const QString& version);
