/*
 * Builds the suggestions page address, with the four values percent-encoded into its query.
 */
#include "shell/MakerSite.h"

#include <QUrlQuery>

QUrl SuggestionsPage(const QString& name, const QString& email, const QString& product,
                     const QString& version) {
    // toPercentEncoding escapes every character outside the unreserved set, so "A&B" becomes
    // "A%26B" and cannot start another parameter.
    auto encoded = [](const QString& value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    QUrl page = MakerPage(QStringLiteral("/sugerencias-y-errores.htm"));
    page.setQuery(QStringLiteral("nombre=%1&email=%2&software=%3&version=%4")
                      .arg(encoded(name), encoded(email), encoded(product), encoded(version)),
                  QUrl::StrictMode);
    return page;
}
