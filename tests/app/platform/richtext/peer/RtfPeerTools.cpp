/*
 * Helpers shared by the peer tests. runPeer runs an external program in a process group of its
 * own, feeds it stdin and collects stdout, and turns a start failure, timeout, crash or nonzero
 * exit into a message that names the program. officeConvert gives LibreOffice headless a home,
 * caches and profile inside the test's folder, runs its --convert-to through runPeer, and works
 * out the path of the file it should have written. fillSample builds the QTextDocument both peers
 * exchange. paragraphsOfWords reduces two programs' plain texts to lines of words that can be
 * compared.
 */
#include "RtfPeerTools.h"

#include "platform/richtext/RtfDocumentAdaptor.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

QString runPeer(const QString& program, const QStringList& args, const QByteArray& input,
                QByteArray* output, int timeoutMs, const QProcessEnvironment* environment) {
    QProcess process;
    if (environment != nullptr) process.setProcessEnvironment(*environment);
    // soffice is a script that starts oosplash, which starts soffice.bin: killing the
    // first alone would leave an office running on with its profile.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(program, args);
    if (!process.waitForStarted()) return program + " does not start: " + process.errorString();
    const auto killGroup = [&process] {
        // The check on a positive id keeps kill from getting 0, which would signal the test's own
        // process group.
        if (process.processId() > 0) ::kill(-pid_t(process.processId()), SIGKILL);
    };
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        killGroup();
        // Waits again after the kill so the process is reaped before QProcess goes out of scope.
        process.waitForFinished();
        return QString("%1 %2 did not finish within %3 s").arg(program, args.join(' ')).arg(timeoutMs / 1000);
    }
    // Also run after a normal exit, for whatever the group still holds, whenever processId() still
    // gives an id.
    killGroup();
    if (output != nullptr) *output = process.readAllStandardOutput();
    // A crash or a nonzero exit code counts as failure, with stderr quoted in the message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString("%1 failed (exit %2): %3")
            .arg(program).arg(process.exitCode()).arg(QString::fromLocal8Bit(process.readAllStandardError()));
    return {};
}

QString officeConvert(const QString& folder, const QString& file, const QString& format, QString* error) {
    // Nothing shared with another office or test: profile, home and caches are the folder's.
    const QString home = folder + "/home";
    QDir().mkpath(home);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("TMPDIR", home);
    // svp is LibreOffice's headless rendering plugin; QT_QPA_PLATFORM is dropped so the test's own
    // Qt platform choice does not reach soffice.
    environment.insert("SAL_USE_VCLPLUGIN", "svp");
    environment.remove("QT_QPA_PLATFORM");
    const QString profile = QUrl::fromLocalFile(folder + "/profile").toString();
    const QString out = folder + "/out";
    QByteArray said;
    *error = runPeer("soffice", {"-env:UserInstallation=" + profile, "--headless", "--norestore",
                                 "--convert-to", format, "--outdir", out, file},
                     {}, &said, 300000, &environment);
    // The file soffice should write: the input's base name plus the format up to its first colon;
    // theirs.fodt with "txt:Text (encoded):UTF8" gives out/theirs.txt.
    const QString converted = out + "/" + QFileInfo(file).completeBaseName() + "." + format.section(':', 0, 0);
    if (error->isEmpty() && !QFileInfo::exists(converted))
        *error = "LibreOffice (soffice) wrote no " + converted + ": " + QString::fromLocal8Bit(said);
    if (!error->isEmpty() && !error->contains("soffice")) *error = "LibreOffice (soffice): " + *error;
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

    // Passing base as the character format makes the new paragraph start in Arial 12 pt.
    cursor.insertBlock(QTextBlockFormat(), base);
    // pandoc 2.17 drops a space that follows a \uN? character, so the sample
    // puts its characters outside code page 1252 at the end of a line.
    cursor.insertText(QString("Año café naïve € “quoted” tab\there 日本語") + QChar::LineSeparator + "next line", base);
    cursor.insertBlock(QTextBlockFormat(), base);
    // createList makes the current block the first list item; the plain insertBlock after it keeps
    // that block format and so continues the list.
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText("first bullet", base);
    cursor.insertBlock();
    cursor.insertText("second bullet", base);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    // A new block format leaves the list, so the right-aligned line is no bullet.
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
        // Only a leading marker is dropped, so "- first bullet" and "• first bullet" both become
        // "first bullet"; lines with no words are skipped.
        if (!words.isEmpty() && listMarkers.contains(words.front())) words.removeFirst();
        if (!words.isEmpty()) paragraphs.append(words.join(' '));
    }
    return paragraphs;
}
