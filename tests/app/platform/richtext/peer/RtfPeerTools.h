#pragma once
// What the RTF peer tests share: running a peer program, the sample document
// they exchange, and the comparison of texts as paragraphs of words.
#include <QByteArray>
#include <QString>
#include <QStringList>

class QTextDocument;

class QProcessEnvironment;

// Runs program with args, feeding input on stdin, in a process group of its own that is
// killed whole when it ends or times out. Empty on success, else why it failed, naming
// the peer. environment: the test's own when null.
QString runPeer(const QString& program, const QStringList& args, const QByteArray& input,
                QByteArray* output, int timeoutMs = 120000,
                const QProcessEnvironment* environment = nullptr);

// LibreOffice headless with a fresh profile and home of its own in folder; returns the
// converted file's path. soffice exits with 0 when it cannot load a file: what it says
// on stderr is the error then.
QString officeConvert(const QString& folder, const QString& file, const QString& format, QString* error);

// A document with every attribute the editors set: bold, colour, size, font,
// alignment, bullets, tabs, line breaks and text outside code page 1252.
void fillSample(QTextDocument& document);

// Lines with their words, blank lines and list markers dropped: how two
// programs' plain texts compare when each lays out bullets its own way.
QStringList paragraphsOfWords(const QString& text);
