// Debian's own xdg-email (xdg-utils) is the reader here: what it hands the desktop's
// mailto handler is what the mail client opens. The handler is a recording program named
// by a .desktop file in a temporary XDG data folder.
#include "app/brimutil/BrimUtilLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

void Write(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

TEST(XdgEmailPeer, HandsTheMailtoHandlerTheWholeMessage) {
    const QTemporaryDir home;
    const QString handler = home.filePath("record-mailto");
    const QString received = home.filePath("received");
    // The handler writes its first argument, the mailto URL, into `received` with printf '%s', so
    // nothing such as a newline is added to it.
    Write(handler, QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(received));
    // The owner's execute bit lets the handler run as the program named by the .desktop entry.
    QFile::setPermissions(handler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Exec with %u hands the handler the URL as one argument; mimeapps.list below makes this entry
    // the default for mailto.
    Write(home.filePath("data/applications/plandora-recorder.desktop"),
          QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%1 %u\n"
                         "MimeType=x-scheme-handler/mailto;\n")
              .arg(handler));
    Write(home.filePath("config/mimeapps.list"),
          QStringLiteral("[Default Applications]\nx-scheme-handler/mailto=plandora-recorder.desktop\n"));

    // The unset desktop variables leave xdg-email no desktop session to detect, so it looks the
    // handler up through the XDG data and config folders set here.
    const ScopedEnv environment[] = {
        {"DISPLAY", ":77"},   // any value: xdg-email only asks whether there is one
        {"HOME", home.path().toUtf8().constData()},
        {"XDG_DATA_HOME", home.filePath("data").toUtf8().constData()},
        {"XDG_CONFIG_HOME", home.filePath("config").toUtf8().constData()},
        {"XDG_CURRENT_DESKTOP", nullptr}, {"DESKTOP_SESSION", nullptr}, {"KDE_FULL_SESSION", nullptr},
        {"GNOME_DESKTOP_SESSION_ID", nullptr}, {"MAILER", nullptr}, {"BROWSER", nullptr},
        {"WAYLAND_DISPLAY", nullptr}};

    const BrimUtilLibrary library;
    ASSERT_TRUE(library.Loaded());
    // Of the "; "-separated recipients, the first becomes the mailto address and the rest the to=
    // item; the second argument becomes cc=; the HTML body is expected to arrive as its text,
    // "Hola ñ".
    ASSERT_EQ(library.Send("ana@x.es; luis@y.es", "jefe@x.es", "", "Año & más 😀",
                           "<html><body><p>Hola ñ</p></body></html>", ""),
              1);
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString mailto = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(mailto.startsWith("mailto:ana@x.es?")) << mailto.toStdString();
    // Checks the raw encoding: UTF-8 percent-encoded, a space as %20, '&' as %26, and the emoji as
    // its four bytes F0 9F 98 80.
    EXPECT_TRUE(mailto.contains("subject=A%C3%B1o%20%26%20m%C3%A1s%20%F0%9F%98%80")) << mailto.toStdString();
    // FullyDecoded undoes the percent-encoding, so the checks below compare plain text.
    const QUrlQuery query(QUrl(mailto).query());
    EXPECT_EQ(query.queryItemValue("to", QUrl::FullyDecoded), "luis@y.es");
    EXPECT_EQ(query.queryItemValue("cc", QUrl::FullyDecoded), "jefe@x.es");
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), QStringLiteral("Año & más 😀"));
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), QStringLiteral("Hola ñ"));
}

}  // namespace
