/*
 * Builds each picture on first use: the theme icon named in kPictures, with the owner's style icon
 * as fallback, is rendered at 16 by 16 into drawn_. looked_ then marks it done, so later calls
 * return the stored pixmap.
 */
#include "agenda/ReminderPictures.h"

#include <QIcon>
#include <QStyle>
#include <QWidget>

namespace {

struct Picture {
    const char* theme;
    QStyle::StandardPixmap fallback;
};
// Indexed as operator[] is, so the entries must stay in the order the callers use.
constexpr Picture kPictures[ReminderPictures::kCount] = {
    {"appointment-new", QStyle::SP_FileIcon},           {"appointment-recurring", QStyle::SP_BrowserReload},
    {"view-calendar-tasks", QStyle::SP_FileDialogDetailedView}, {"appointment-missed", QStyle::SP_MessageBoxWarning},
    {"document-open", QStyle::SP_DialogOpenButton},     {"dialog-ok", QStyle::SP_DialogApplyButton},
    {"dialog-cancel", QStyle::SP_DialogCancelButton},   {"chronometer", QStyle::SP_MediaPause},
    {"view-calendar-day", QStyle::SP_FileDialogListView}, {"user-identity", QStyle::SP_DirHomeIcon},
    {"mail-message", QStyle::SP_FileDialogInfoView},
};

}  // namespace

// The index must be below kCount.
const QPixmap& ReminderPictures::operator[](size_t index) const {
    if (!looked_[index]) {
        const Picture& picture = kPictures[index];
        drawn_[index] = QIcon::fromTheme(QString::fromLatin1(picture.theme), owner_.style()->standardIcon(picture.fallback))
                            .pixmap(16, 16);
        looked_[index] = true;
    }
    return drawn_[index];
}
