#pragma once
// Calendars and cards arrive in UTF-8, and from some programs in UTF-16 with a
// byte-order mark: the readers take both as UTF-8.
#include <QByteArray>

// `bytes` in UTF-8: UTF-16 (little- or big-endian) after its byte-order mark is converted,
// a UTF-8 byte-order mark is dropped, anything else is returned as it is.
QByteArray AsUtf8Text(const QByteArray& bytes);
