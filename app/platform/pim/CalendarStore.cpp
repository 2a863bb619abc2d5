/*
 * Implements the interface's shared batch write and cancellation, the naming of new items, and a
 * store kept as one file per item in a folder. WriteMany runs Create or Update for each write and,
 * once one fails in a way that ends the run or the store is cancelled, marks every later write as
 * ending it without trying it. The folder store derives each item's id, time and ETag from its
 * file, checks the names given to Read, Create, Update and Delete, and compares ETags before it
 * overwrites or removes a file.
 */
#include "CalendarStore.h"

#include "platform/data/DataText.h"
#include "platform/data/FileReplacing.h"
#include "platform/pim/ICalendar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace {

QDateTime WholeSeconds(const QDateTime& time) {
    // Drops the milliseconds, so lastModified holds whole seconds in UTC.
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

// A name from the store's own listing or from SyncID: a plain file name, nothing more.
bool SafeName(const QString& name) {
    // Rejects any path separator and "." or "..", so the name is taken as one entry of the folder.
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

}  // namespace

// An id without '/' is returned whole, since lastIndexOf gives -1 and mid then starts at 0.
QString PimItemName(const QString& entryId) { return entryId.mid(entryId.lastIndexOf(u'/') + 1); }

QString PimItemNameFor(const QString& uid, const QString& suffix) {
    constexpr qsizetype kLongest = 200;
    const bool plain = !uid.isEmpty() && uid.size() <= kLongest && !uid.startsWith(u'.') &&
                       std::all_of(uid.begin(), uid.end(), [](QChar c) {
                           return c.unicode() < 128 && (c.isLetterOrNumber() || QStringView(u"@._+-").contains(c));
                       });
    if (plain) return uid + suffix;
    // A fixed namespace makes the version 5 UUID depend only on the UID, so the same UID always
    // gives the same name.
    static const QUuid kNamespace = QUuid::fromString(QStringLiteral("{5f1c7a52-2a8e-4d0b-9d6e-6a1f0c3b8e41}"));
    return QStringLiteral("plandora-") + QUuid::createUuidV5(kNamespace, uid).toString(QUuid::WithoutBraces) + suffix;
}

bool CalendarStore::ReadMany(const QStringList& entryIds, QHash<QString, QByteArray>& data, QString& error) {
    data.clear();
    // data[id] inserts each entry before it is read; the first failure stops the loop and returns
    // false.
    for (const QString& id : entryIds)
        if (!Read(id, data[id], error)) return false;
    return true;
}

void CalendarStore::WriteMany(std::vector<PimWrite>& writes, const std::function<void(const PimWrite&)>& finished) {
    const PimWrite* ended = nullptr;
    for (PimWrite& write : writes) {
        // Once a write has ended the run, or the store is cancelled, the rest are marked as ending
        // it with that write's reason or the cancellation's, and are neither tried nor passed to
        // finished.
        if (ended || cancelled_) {
            write.endsRun = true;
            if (ended) write.reason = ended->reason;
            else refusedAsCancelled(write.reason);
            continue;
        }
        write.written = write.item ? Update(*write.item, write.data, write.result, write.conflict, write.reason)
                                   : Create(write.name, write.data, write.result, write.conflict, write.reason);
        // A failed write ends the run only when the store said its failure would repeat; the first
        // such write gives its reason to those after it.
        write.endsRun = !write.written && failureEndsRun_;
        if (write.endsRun) ended = &write;
        if (finished) finished(write);
    }
}

bool CalendarStore::refusedAsCancelled(QString& error) {
    // Cancelling marks the failure as ending the run, so WriteMany and callers stop instead of
    // failing item by item.
    if (!cancelled_) return false;
    failureEndsRun_ = true;
    error = DataText(QStringLiteral("Cancelado."));
    return true;
}

FolderCalendarStore::FolderCalendarStore(QString folder, QString suffix)
    : folder_(std::move(folder)), suffix_(std::move(suffix)) {}

QString FolderCalendarStore::Identity() const {
    return QUrl::fromLocalFile(QDir(folder_).absolutePath()).toString() + u'#' + suffix_;
}

bool FolderCalendarStore::itemOf(const QString& name, PimItem& item) const {
    const QFileInfo file(QDir(folder_).filePath(name));
    if (!file.isFile()) return false;
    item.entryId = name;
    item.lastModified = WholeSeconds(file.lastModified().toUTC());
    // The ETag joins the file's time in milliseconds and its size, e.g. 5000 ms and 512 bytes give
    // "5000-512"; a rewrite that changes either changes it.
    item.etag = QStringLiteral("%1-%2").arg(file.lastModified().toMSecsSinceEpoch()).arg(file.size());
    return true;
}

bool FolderCalendarStore::List(std::vector<PimItem>& items, QString& error) {
    if (refusedAsCancelled(error)) return false;
    QDir dir(folder_);
    if (!dir.exists() && !QDir().mkpath(folder_)) {
        error = DataText(QStringLiteral("No se puede crear la carpeta %1.")).arg(folder_);
        return false;
    }
    items.clear();
    // Only files ending in the suffix, by name; one gone before itemOf looks at it is left out.
    for (const QString& name : dir.entryList({QStringLiteral("*") + suffix_}, QDir::Files, QDir::Name)) {
        PimItem item;
        if (itemOf(name, item)) items.push_back(item);
    }
    return true;
}

bool FolderCalendarStore::Read(const QString& entryId, QByteArray& data, QString& error) {
    if (refusedAsCancelled(error)) return false;
    QFile file(QDir(folder_).filePath(entryId));
    if (!SafeName(entryId) || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(entryId, file.errorString());
        return false;
    }
    if (file.size() > kMaxICalendarBytes) {
        error = DataText(QStringLiteral("%1 es demasiado grande.")).arg(entryId);
        return false;
    }
    data = file.readAll();
    return true;
}

bool FolderCalendarStore::write(const QString& name, const QByteArray& data, QString& error) {
    QString reason;
    if (WriteFileReplacing(QDir(folder_).filePath(name), data, reason)) return true;
    // A write this computer's folder refuses would fail for every item, so it ends the run.
    failureEndsRun_ = true;
    error = DataText(QStringLiteral("No se puede escribir en la carpeta %1 de este equipo.")).arg(folder_) + u'\n' + reason;
    return false;
}

bool FolderCalendarStore::Create(const QString& name, const QByteArray& data, PimItem& created, bool& exists,
                                 QString& error) {
    exists = false;
    // Reset first, so failureEndsRun reports on this call alone.
    failureEndsRun_ = false;
    if (refusedAsCancelled(error)) return false;
    if (!SafeName(name)) {
        error = DataText(QStringLiteral("%1 no es un nombre de archivo.")).arg(name);
        return false;
    }
    if (!QDir().mkpath(folder_)) {
        failureEndsRun_ = true;
        error = DataText(QStringLiteral("No se puede crear la carpeta %1.")).arg(folder_);
        return false;
    }
    if (QFileInfo::exists(QDir(folder_).filePath(name))) {
        exists = true;
        error = DataText(QStringLiteral("%1 ya existe.")).arg(name);
        return false;
    }
    // Succeeds only when the written file can be described again, which fills created with its new
    // time and ETag.
    return write(name, data, error) && itemOf(name, created);
}

bool FolderCalendarStore::Update(const PimItem& item, const QByteArray& data, PimItem& updated, bool& changed,
                                 QString& error) {
    failureEndsRun_ = false;
    if (refusedAsCancelled(error)) return false;
    PimItem current;
    // An unsafe name, a file gone or a different ETag all count as changed there, and nothing is
    // written.
    changed = !SafeName(item.entryId) || !itemOf(item.entryId, current) || current.etag != item.etag;
    if (changed) {
        error = DataText(QStringLiteral("%1 ha cambiado desde que se leyó la lista.")).arg(item.entryId);
        return false;
    }
    return write(item.entryId, data, error) && itemOf(item.entryId, updated);
}

bool FolderCalendarStore::Delete(const PimItem& item, bool& changed, QString& error) {
    failureEndsRun_ = false;
    changed = false;
    if (refusedAsCancelled(error)) return false;
    if (!SafeName(item.entryId)) {
        error = DataText(QStringLiteral("%1 no es un nombre de archivo.")).arg(item.entryId);
        return false;
    }
    PimItem current;
    // A file already gone counts as removed, with changed left false.
    if (!itemOf(item.entryId, current)) return true;
    changed = current.etag != item.etag;
    if (changed) {
        error = DataText(QStringLiteral("%1 ha cambiado desde que se leyó la lista.")).arg(item.entryId);
        return false;
    }
    QFile file(QDir(folder_).filePath(item.entryId));
    // A failed removal is reported as this computer's failure but, unlike write, leaves
    // failureEndsRun false.
    if (file.remove()) return true;
    error = DataText(QStringLiteral("No se puede escribir en la carpeta %1 de este equipo.")).arg(folder_) + u'\n' +
            file.errorString();
    return false;
}
