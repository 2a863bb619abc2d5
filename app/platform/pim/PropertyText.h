#pragma once
// The text of a calendar or card property as other programs write it. Many escape only
// some of what they should: a comma or semicolon that is not escaped is part of the text,
// and so is a backslash that escapes nothing ("C:\Daten"); only "\n", "\N", "\\", "\;" and
// "\," are escapes. The file import, the calendar synchronisation and the cards all read
// their texts this way.
#include <QByteArray>
#include <QString>
#include <QStringView>

QString PropertyText(QStringView escaped);

// Appends `line` and CR LF, folded as calendars and cards fold: a line of 75 octets at most,
// each next one starting with a blank, never within a character.
void AppendFoldedLine(QByteArray& out, const QString& line);

// iCalendar text in which each text property (SUMMARY, LOCATION, DESCRIPTION) has every
// backslash that escapes nothing doubled, so the calendar parser, which reads any other
// backslash as a blank, takes the value as PropertyText does.
QByteArray WithTextBackslashesKept(const QByteArray& calendar);
