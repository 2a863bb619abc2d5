#include "platform/pim/ICalendarImport.h"

#include "platform/scheduler/EventStorage.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// Long enough that the slices cost little beside the storing, short enough that a key or a
// repaint waits for none of them.
constexpr qint64 kSliceMs = 10;

// The text read away from the window, with the event loop running meanwhile; false when the
// user canceled, whose reading ends on its own soon after.
bool ReadAway(const QByteArray& text, const EventStorage& storage, const QTimeZone& zone,
              const ICalendarImportWatch& watch, ICalendarContent& content, QString& error, bool& read) {
    const EventTextWidths widths = EventTextWidthsOf(storage);
    std::unique_ptr<QThread> reading(
        QThread::create([&] { read = ReadICalendar(text, storage, widths, zone, content, error); }));
    QEventLoop loop;
    QObject::connect(reading.get(), &QThread::finished, &loop, &QEventLoop::quit);
    reading->start();
    loop.exec();
    reading->wait();
    return !(watch.canceled && watch.canceled());
}

}  // namespace

ICalendarImportEnd ImportICalendar(EventStorageView& view, const QByteArray& text, const QTimeZone& zone,
                                   const ICalendarImportWatch& watch, ICalendarContent& content,
                                   ICalendarStored& stored, QString& error) {
    const auto progress = [&watch](size_t done, size_t total) {
        if (watch.progress) watch.progress(int(done), int(total));
    };
    progress(0, 0);
    bool read = false;
    if (!ReadAway(text, view.Storage(), zone, watch, content, error, read)) return ICalendarImportEnd::Canceled;
    if (!read) return ICalendarImportEnd::Failed;
    EventContactDirectory(view.Storage().connection(), EventContactDirectory::Texts::One).Link(view.Storage(), content);
    ICalendarStoring storing(view, content.events);
    if (!storing.Begin(error)) return ICalendarImportEnd::Failed;
    const size_t total = content.events.size();
    progress(0, total);
    ICalendarImportEnd end = ICalendarImportEnd::Imported;
    QEventLoop loop;
    QTimer slices;
    slices.setSingleShot(true);
    slices.setInterval(0);
    // Single shot, started again after each slice: a progress window that lets events through
    // while it shows cannot start a slice inside another.
    QObject::connect(&slices, &QTimer::timeout, &loop, [&] {
        if (watch.canceled && watch.canceled()) {
            storing.Cancel();
            end = ICalendarImportEnd::Canceled;
            loop.quit();
            return;
        }
        const ICalendarStoring::Step step = storing.StoreFor(kSliceMs, error);
        if (step == ICalendarStoring::Step::More) {
            progress(storing.StoredSoFar(), total);
            slices.start();
            return;
        }
        if (step == ICalendarStoring::Step::Failed) end = ICalendarImportEnd::Failed;
        loop.quit();
    });
    slices.start();
    loop.exec();
    if (end == ICalendarImportEnd::Imported) stored = storing.Stored();
    return end;
}
