#pragma once
// An iCalendar file taken into the agenda while the window answers: the text read on a thread
// of its own, however long its lines, then the events stored a slice at a time between the
// program's other events (ICalendarStoring), in one transaction.
#include "platform/pim/ICalendar.h"

#include <functional>

struct ICalendarImportWatch {
    // How far the storing is: events stored and their number; (0, 0) while the text is read.
    std::function<void(int done, int total)> progress;
    // Asked while the text is read and between slices: true once the user asked to stop.
    std::function<bool()> canceled;
};

enum class ICalendarImportEnd { Imported, Canceled, Failed };

// Canceled keeps nothing of the file; Failed says why in `error` and keeps nothing either.
ICalendarImportEnd ImportICalendar(EventStorageView& view, const QByteArray& text, const QTimeZone& zone,
                                   const ICalendarImportWatch& watch, ICalendarContent& content,
                                   ICalendarStored& stored, QString& error);
