#pragma once
// A compound document (the structured storage container of .xls files) holding one
// stream, written in version 3 with 512-byte sectors. Streams shorter than the
// 4096-byte cutoff would belong in the mini stream, so the stream is padded with zeros
// to the cutoff instead; a workbook reader ignores bytes after its last record.
#include <QByteArray>
#include <QString>

// The whole file: `streamName` (at most 31 characters) holding `stream`.
// Empty when the stream is too large for the format (over 2 GiB).
QByteArray CompoundFileWithStream(const QString& streamName, QByteArray stream);
