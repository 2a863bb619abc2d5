#pragma once
// The text of a calendar file as the iCalendar parser is given it, line by line. The parser
// reads up to the first NUL byte, keeps only the first 500 values of a line and takes any
// byte as text; so, before it reads anything:
// - lines are unfolded, and each list of dates (EXDATE, RDATE) becomes one line a date;
// - a component of the calendar (an event, a to-do...) holding a NUL byte, text that is
//   not UTF-8 or components nested deeper than a calendar nests is left out whole, named
//   in `leftOut.named` as "name: reason" in the program's language, its UID (when it has
//   one) in `leftOut.uids`; such a line outside every component is dropped.
// Everything else passes as it is, in time proportional to the text's length.
#include <QByteArray>
#include <QStringList>

struct ComponentsLeftOut {
    QStringList named;
    QStringList uids;
};

QByteArray ParserReadyCalendar(const QByteArray& text, ComponentsLeftOut& leftOut);
