/*
 * DataText passes each Spanish message through the translation SetDataTranslation installed,
 * returning it unchanged while none is.
 */
#include "platform/data/DataText.h"

namespace {
std::function<QString(const QString&)>& translation() {
    static std::function<QString(const QString&)> translate;
    return translate;
}
}  // namespace

void SetDataTranslation(std::function<QString(const QString&)> translate) { translation() = std::move(translate); }

QString DataText(const QString& spanish) { return translation() ? translation()(spanish) : spanish; }
