#pragma once
// An item written back over the other side's copy. The agenda models only part of what a
// calendar item or a card holds; what it writes replaces, of the other side's item, only the
// properties the agenda owns and changed, and leaves every other property, parameter and
// component as the other side had it.
//
// `theirs` is the item as the other side holds it, `base` what the agenda writes for that
// item as it reads it (what it would send had nothing changed here), `ours` what it writes
// for the item now. A property the agenda owns whose lines read the same in `base` and
// `ours` stays as in `theirs`; one that changed takes `ours`' lines, each line whose value
// `theirs` already holds keeping `theirs`' line with its parameters, and each changed value
// taking the place of the line it changed, with that line's parameters and the parts of the
// value the agenda does not show (an address's floor). Components are matched
// by kind and identity (an event's occurrence by the instant it replaces, an alarm by its
// place): one only `ours` holds is added, and one the agenda writes that `ours` no longer
// holds (a changed occurrence since deleted) goes; an occurrence of a series moved here is
// still the one it was, only its times moved. A component the agenda changed says so: its
// DTSTAMP and LAST-MODIFIED (a card's REV) become `now`, and its SEQUENCE goes up by one.
// What cannot be read as content lines is written as `ours`.
#include <QByteArray>
#include <QDateTime>

QByteArray EventWrittenBack(const QByteArray& theirs, const QByteArray& base, const QByteArray& ours, const QDateTime& now);
QByteArray CardWrittenBack(const QByteArray& theirs, const QByteArray& base, const QByteArray& ours, const QDateTime& now);
