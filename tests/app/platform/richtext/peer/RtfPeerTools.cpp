#include "RtfPeerTools.h"

#include "platform/richtext/RtfDocumentAdaptor.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

QString runPeer(const QString& program, const QStringList& args, const QByteArray& input,
                QByteArray* output, int timeoutMs) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted()) return program + " does not start: " + process.errorString();
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return program + " did not finish";
    }
    if (output != nullptr) *output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + " failed: " + QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

QString officeConvert(const QString& folder, const QString& file, const QString& format, QString* error) {
    const QString profile = QUrl::fromLocalFile(folder + "/profile").toString();
    const QString out = folder + "/out";
    *error = runPeer("soffice", {"-env:UserInstallation=" + profile, "--headless", "--convert-to", format,
                                 "--outdir", out, file},
                     {}, nullptr);
    const QString converted = out + "/" + QFileInfo(file).completeBaseName() + "." + format.section(':', 0, 0);
    if (error->isEmpty() && !QFileInfo::exists(converted)) *error = "soffice wrote no " + converted;
    return converted;
}

void fillSample(QTextDocument& document) {
    QTextCursor cursor(&document);
    QTextCharFormat base;
    base.setFontFamilies({"Arial"});
    base.setFontPointSize(12);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(centred);
    QTextCharFormat bold = base;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText("Bold", bold);
    cursor.insertText(" heading ", base);
    QTextCharFormat red = base;
    red.setForeground(QColor(255, 0, 0));
    cursor.insertText("red", red);
    QTextCharFormat big = base;
    big.setFontPointSize(20);
    cursor.insertText(" big", big);

    cursor.insertBlock(QTextBlockFormat(), base);
    // pandoc 2.17 drops a space that follows a \uN? character, so the sample
    // puts its characters outside code page 1252 at the end of a line.
    cursor.insertText(QString("Año café naïve € “quoted” tab\there 日本語") + QChar::LineSeparator + "next line", base);
    cursor.insertBlock(QTextBlockFormat(), base);
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText("first bullet", base);
    cursor.insertBlock();
    cursor.insertText("second bullet", base);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    cursor.insertBlock(right, base);
    cursor.insertText("right aligned", base);
}

QStringList paragraphsOfWords(const QString& text) {
    static const QRegularExpression lineEnd("\\r\\n|\\r|\\n|\\x{2028}|\\x{2029}");
    static const QRegularExpression space("\\s+");
    static const QStringList listMarkers = {"-", "*", "\u2022", "\u00B7"};
    QStringList paragraphs;
    for (const QString& line : text.split(lineEnd)) {
        QStringList words = line.split(space, Qt::SkipEmptyParts);
        if (!words.isEmpty() && listMarkers.contains(words.front())) words.removeFirst();
        if (!words.isEmpty()) paragraphs.append(words.join(' '));
    }
    return paragraphs;
}
