/*
 * Looks up a picture number's standard icon in the running widget application's style.
 */
#include "ImageList.h"

#include <QApplication>

QIcon ImageList::Icon(int index) const
{
    if (index < 0 || index >= Count() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    return QApplication::style()->standardIcon(pictures_[size_t(index)]);
}
