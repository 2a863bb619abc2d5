/*
 * Holds one process-wide translation function, empty until SetRepositoryTranslation installs one.
 * Until then, RepositoryText returns the Spanish text unchanged.
 */
#include "platform/editors/RepositoryText.h"

namespace {
std::function<QString(const QString&)>& translation() {
    static std::function<QString(const QString&)> translate;
    return translate;
}
}  // namespace

void SetRepositoryTranslation(std::function<QString(const QString&)> translate) {
    translation() = std::move(translate);
}

QString RepositoryText(const QString& spanish) { return translation() ? translation()(spanish) : spanish; }
