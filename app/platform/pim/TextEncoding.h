#pragma once
// Calendars and cards arrive in UTF-8, and from some programs in UTF-16 with a
// byte-order mark: the readers take both as UTF-8. Older programs write calendars in
// Windows-1252 and do not say so.
#include <QByteArray>

// `bytes` in UTF-8: UTF-16 (little- or big-endian) after its byte-order mark is converted,
// a UTF-8 byte-order mark is dropped, anything else is returned as it is.
QByteArray AsUtf8Text(const QByteArray& bytes);

// The same, and a text that is not UTF-8, holds not one character of UTF-8 beyond ASCII
// and no control character but tabs and line ends, read whole in Windows-1252 as the
// notepad reads such a file (`windows1252` then true). A text in UTF-8 but for a few bad
// bytes, or damaged, stays as it is, for its reader to leave out what holds them.
QByteArray AsUtf8Text(const QByteArray& bytes, bool& windows1252);
