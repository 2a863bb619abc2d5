// The SMTP send routine with the mail library's own public classes, delivering to
// Debian's aiosmtpd; Python's email parser reads what arrived, as a mail client would.
#include "mail/SendEmailSMTP.h"
#include "mail/SendFailure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <cstdlib>
#include <string>

#include "email/api/TvMail.h"
#include "mail/email/smtp/SmtpTestSupport.h"
#include "mail/email/api/peer/MessageReport.h"
#include "peers/PeerProcess.h"
#include "peers/PythonServer.h"

namespace {

// The routine writes "error.txt" in the current directory: the scratch folder here.
class InFolder {
public:
    // Remembers the current directory and then tries to enter the given one. getcwd with a null
    // buffer returns memory that must be released with free. If getcwd fails, "/" is the place
    // returned to.
    explicit InFolder(const std::string& path) {
        char* here = getcwd(nullptr, 0);
        m_previous = here ? here : "/";
        free(here);
        // A failed chdir leaves m_entered false, so the destructor will not change directory and
        // the tests stop at ASSERT_TRUE(entered()).
        m_entered = chdir(path.c_str()) == 0;
    }
    ~InFolder() {
        if (m_entered && chdir(m_previous.c_str()) != 0) std::abort();   // later tests would run elsewhere
    }
    bool entered() const { return m_entered; }
    // Without copies, exactly one object returns to the previous directory, and it does so once.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    // The directory to go back to. It is stored as a string because the buffer from getcwd has
    // already been freed.
    std::string m_previous;
    // Whether the constructor really changed directory; only then does the destructor go back.
    bool m_entered;
};

bool send(int port, const QString& password, const QString& body, const QString& attachments,
          const QString& tls = "") {
    // The subject and the sender's name hold non-ASCII letters, so the report shows how they
    // survive encoding. The To list ends with a separator, yet the envelope checked below has just
    // three addresses.
    return SendEmailSMTP<TvMailManW, TvEmailW, TvString>(
        "to@example.com;", "cc@example.com", "bcc@example.com", QString::fromUtf8("Cita del año"), body, attachments,
        "ana@example.com", QString::fromUtf8("Ana Núñez"), "127.0.0.1", "ann", password, tls, port, 1, 1);
}

// Parses the file with Python's ElementTree and returns the root tag followed by print's newline.
// With 2>&1, a parse error comes back as the result, so the comparison fails and shows it.
std::string xmlRootOf(const std::string& path) {
    return runPeer("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
                   "print(E.parse(sys.argv[1]).getroot().tag)\" '" + path + "' 2>&1");
}

TEST(SendEmailSMTPPeer, DeliversTheHtmlMessageWithItsPictureToTheServer) {
    ScratchFolder folder;
    // The server writes what it receives into the scratch folder, and the test reads it from
    // there.
    PythonServer server(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(), {folder.path()});
    // A port of 0 means the server did not start; its error log is printed as the reason.
    ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
    // The explicit length of 16 keeps the embedded zero bytes that a C-string constructor would
    // stop at.
    const std::string picture = folder.write("logo con espacio.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const std::string sheet = folder.write("cuentas.csv", "a;b\n");
    // Spaces in the picture's path become %20, so the file URL in the HTML names "logo con
    // espacio.png" as one address.
    const QString html = QString::fromUtf8("<html lang=\"es\"><body><p>Año ñ</p><img src=\"file://") +
                         QString::fromStdString(picture).replace(" ", "%20") + "\"></body></html>";
    {
        // The block ends before the checks. Even a failed ASSERT, which returns at once, still
        // takes the destructor back to the previous directory.
        InFolder inside(folder.path());
        ASSERT_TRUE(inside.entered());
        // If the send fails, the routine's own error log is printed with the failure.
        ASSERT_TRUE(send(server.port(), "Secr3t!pw", html, QString::fromStdString(sheet)))
            << readFile(folder.path() + "/error.txt");
    }
    const std::string report = readFile(folder.path() + "/message-1.txt");
    // The Bcc address is in the SMTP envelope. The next checks show it is missing from the
    // headers.
    EXPECT_EQ(seen(report, "envelope"), "ana@example.com -> to@example.com,cc@example.com,bcc@example.com");
    EXPECT_EQ(seen(report, "subject"), "Cita del año");
    EXPECT_EQ(seen(report, "from name"), "Ana Núñez");
    EXPECT_EQ(seen(report, "to"), "to@example.com");
    EXPECT_EQ(seen(report, "bcc field"), "False");
    EXPECT_EQ(seen(report, "x-priority"), "1");
    EXPECT_EQ(seen(report, "disposition-notification-to"), "<ana@example.com>");
    // The picture sits with the HTML in multipart/related, inside the alternative next to the
    // plain text. The CSV file is a separate part of the outer multipart/mixed.
    EXPECT_EQ(seen(report, "parts"),
              "multipart/mixed,multipart/alternative,text/plain,multipart/related,text/html,image/png,text/csv");
    // The report writes a line break as the two characters backslash and n, so each value stays on
    // one line.
    EXPECT_EQ(seen(report, "plain"), "Año ñ\\n");
    EXPECT_EQ(seen(report, "related"), "image/png referenced");
    EXPECT_EQ(seen(report, "attachments"), "cuentas.csv text/csv");
    EXPECT_NE(seen(report, "body").find("Año ñ"), std::string::npos) << report;
    EXPECT_EQ(seen(report, "defects"), "");
    // error.txt is written even when the send succeeds, and it is XML whose root is TarnvikLog.
    EXPECT_EQ(xmlRootOf(folder.path() + "/error.txt"), "TarnvikLog\n");
}

// A reader that shows only the plain part, or a filter that reads it, sees the message's
// text: paragraphs and line breaks as lines, a table row as one line (a blank one as none),
// with or without a file.
TEST(SendEmailSMTPPeer, AnHtmlMessageCarriesItsTextAsThePlainAlternative) {
    const QString html = QString::fromUtf8(
        "<html><body><p>Estimado <b>cliente</b>:</p><p>Primera línea<br>segunda línea</p>"
        "<table border=1><tr><td>Artículo</td><td>Precio</td></tr><tr><td>Mesa</td><td>120&nbsp;€</td></tr><tr><td>&nbsp;</td><td></td></tr></table>"
        "<p><span style=\"color:#c00000\">Un saludo</span></p></body></html>");
    // Table cells are joined by a tab and rows by a line break. &nbsp; becomes a space. The last
    // row holds only &nbsp; and an empty cell, so it adds no line. Bold and colour are dropped.
    const std::string expected =
        "Estimado cliente:\\nPrimera línea\\nsegunda línea\\nArtículo\tPrecio\\nMesa\t120 €\\nUn saludo\\n";
    // With a file, the alternative sits inside multipart/mixed. That is why the parts are checked
    // with find rather than for equality.
    for (const bool withFile : {false, true}) {
        ScratchFolder folder;
        PythonServer server(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(), {folder.path()});
        ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
        // With no file, the attachments argument is empty.
        const std::string sheet = withFile ? folder.write("cuentas.csv", "a;b\n") : std::string();
        {
            InFolder inside(folder.path());
            ASSERT_TRUE(inside.entered());
            ASSERT_TRUE(send(server.port(), "Secr3t!pw", html, QString::fromStdString(sheet)))
                << readFile(folder.path() + "/error.txt");
        }
        const std::string report = readFile(folder.path() + "/message-1.txt");
        EXPECT_NE(seen(report, "parts").find("multipart/alternative,text/plain,text/html"), std::string::npos)
            << report;
        EXPECT_EQ(seen(report, "plain"), expected) << withFile;
        EXPECT_NE(seen(report, "body").find("<b>cliente</b>"), std::string::npos) << report;
        EXPECT_EQ(seen(report, "defects"), "");
    }
}

TEST(SendEmailSMTPPeer, RefusedLoginLeavesItsReasonInErrorTxtWithoutThePassword) {
    ScratchFolder folder;
    PythonServer server(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(), {folder.path()});
    ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
    {
        InFolder inside(folder.path());
        ASSERT_TRUE(inside.entered());
        // The same user as the other tests, but the password the peer server refuses.
        EXPECT_FALSE(send(server.port(), "Wr0ng-pass", QString::fromUtf8("Hola"), ""));
    }
    const std::string saved = readFile(folder.path() + "/error.txt");
    EXPECT_EQ(xmlRootOf(folder.path() + "/error.txt"), "TarnvikLog\n");
    // 535 is the SMTP reply for refused authentication, and it must reach the log.
    EXPECT_NE(saved.find("535"), std::string::npos) << saved;
    // AUTH LOGIN sends the password Base64-encoded, so neither the plain nor the encoded form may
    // appear.
    EXPECT_EQ(saved.find("Wr0ng-pass"), std::string::npos);
    EXPECT_EQ(saved.find("V3IwbmctcGFzcw"), std::string::npos);   // its Base64
    // Nothing was delivered, so no message report is expected.
    EXPECT_EQ(readFile(folder.path() + "/message-1.txt"), "");
}

// A server that wants a login nobody configured refuses the sender: error.txt holds its
// reply and the command it refused, so the user can tell what to set.
TEST(SendEmailSMTPPeer, ASenderRefusedForWantOfALoginLeavesTheServersReplyInErrorTxt) {
    ScratchFolder folder;
    PythonServer server(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(), {folder.path()});
    ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
    {
        InFolder inside(folder.path());
        ASSERT_TRUE(inside.entered());
        // Empty user, password and tls: no AUTH is attempted. The server answers MAIL FROM with
        // 530, which is the step the log must name.
        const bool sent = SendEmailSMTP<TvMailManW, TvEmailW, TvString>(
        "to@example.com;", "cc@example.com", "bcc@example.com", QString::fromUtf8("Cita del año"), "Hola", "",
        "ana@example.com", QString::fromUtf8("Ana Núñez"), "127.0.0.1", "", "", "", server.port(), 1, 1);
        EXPECT_FALSE(sent);
    }
    const std::string saved = readFile(folder.path() + "/error.txt");
    EXPECT_EQ(xmlRootOf(folder.path() + "/error.txt"), "TarnvikLog\n");
    EXPECT_NE(saved.find("530 5.7.0 Authentication required"), std::string::npos) << saved;
    EXPECT_NE(saved.find("MAIL FROM"), std::string::npos) << saved;
    EXPECT_EQ(readFile(folder.path() + "/message-1.txt"), "");
}

// An attachment the library cannot read keeps the whole message back: the server sees no
// message, and error.txt names the file.
TEST(SendEmailSMTPPeer, AMissingAttachmentSendsNothingAndNamesTheFileInErrorTxt) {
    ScratchFolder folder;
    PythonServer server(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(), {folder.path()});
    ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
    const std::string sheet = folder.write("cuentas.csv", "a;b\n");
    const std::string missing = folder.path() + "/informe que falta.pdf";
    {
        InFolder inside(folder.path());
        ASSERT_TRUE(inside.entered());
        // Attachments are separated by ";". The readable CSV comes first, so the failure on the
        // second file must still stop the whole message.
        EXPECT_FALSE(send(server.port(), "Secr3t!pw", QString::fromUtf8("Hola"),
                          QString::fromStdString(sheet + ";" + missing)));
    }
    const std::string saved = readFile(folder.path() + "/error.txt");
    EXPECT_EQ(xmlRootOf(folder.path() + "/error.txt"), "TarnvikLog\n");
    EXPECT_NE(saved.find("Failed to add file attachment"), std::string::npos) << saved;
    EXPECT_NE(saved.find("informe que falta.pdf"), std::string::npos) << saved;
    EXPECT_EQ(readFile(folder.path() + "/message-1.txt"), "");
}

// The user's data folder for one test: the certificate stores are read from
// $XDG_DATA_HOME/plandora/certs/.
class DataHome {
public:
    // Saves XDG_DATA_HOME and keeps track of whether it was set at all, so the destructor can
    // unset it rather than leave an empty value. The third argument to setenv, 1, overwrites any
    // value already there.
    explicit DataHome(const std::string& path) {
        const char* now = getenv("XDG_DATA_HOME");
        m_had = now != nullptr;
        if (m_had) m_previous = now;
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHome() {
        if (m_had) setenv("XDG_DATA_HOME", m_previous.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;

private:
    bool m_had;
    std::string m_previous;
};

// The routine always checks the server: over STARTTLS ("TLS") and implicit TLS ("SSL")
// the message goes only to a server whose certificate has its root in the user's ROOT
// folder and names the host; otherwise the password never leaves (no AUTH on the server).
struct TlsRow {
    const char* name;
    const char* tls;
    const char* served;   // "local" (IP 127.0.0.1) or "other" (another host's name)
    bool rootPlaced;
    bool sent;
};
const TlsRow kTlsRows[] = {
    {"StartTlsTrusted", "TLS", "local", true, true},
    {"ImplicitTlsTrusted", "SSL", "local", true, true},
    {"StartTlsEmptyRootFolder", "TLS", "local", false, false},
    {"ImplicitTlsEmptyRootFolder", "SSL", "local", false, false},
    {"StartTlsOtherHost", "TLS", "other", true, false},
    {"ImplicitTlsOtherHost", "SSL", "other", true, false},
};

// One key with two self-signed certificates made by openssl: "local.pem" for 127.0.0.1,
// "other.pem" for another host's name.
void MakeServerCertificates(const ScratchFolder& keys) {
    // All shell steps share one key. Both certificates are self-signed with the same CN and differ
    // only in subjectAltName, so copying one into ROOT makes it its own trusted root. Because the
    // output is ignored, a failure here only shows later as a failed server start or send.
    runPeer("cd '" + keys.path() + "' && openssl genrsa -out key.pem 2048 2>/dev/null && "
            "openssl req -x509 -new -key key.pem -days 2 -subj /CN=correo.test -addext subjectAltName=IP:127.0.0.1 "
            "-out local.pem && openssl req -x509 -new -key key.pem -days 2 -subj /CN=correo.test "
            "-addext subjectAltName=DNS:otro.example,DNS:correo.otro.example -out other.pem");
}

TEST(SendEmailSMTPPeer, TlsSendsGoOnlyToAServerWhoseCertificateChecksOut) {
    ScratchFolder keys;
    MakeServerCertificates(keys);
    // Each row gets a fresh folder and server, so commands.txt and message-1.txt describe only
    // that row's attempt.
    for (const TlsRow& row : kTlsRows) {
        ScratchFolder folder;
        const std::string cert = keys.path() + "/" + row.served + ".pem";
        // The ROOT folder exists even when nothing is copied in. The empty-root rows therefore
        // test an empty store, not a missing one.
        runPeer("mkdir -p '" + folder.path() + "/data/plandora/certs/ROOT'");
        if (row.rootPlaced) runPeer("cp '" + cert + "' '" + folder.path() + "/data/plandora/certs/ROOT/'");
        PythonServer server(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(),
                            {folder.path(), cert, keys.path() + "/key.pem", row.tls == std::string("SSL") ? "implicit"
                                                                                                      : "starttls"});
        ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
        // Declared outside the block so the result can be checked after both the data home and the
        // directory have been restored.
        bool sent;
        {
            DataHome dataHome(folder.path() + "/data");
            InFolder inside(folder.path());
            ASSERT_TRUE(inside.entered());
            sent = send(server.port(), "Secr3t!pw", QString::fromUtf8("Hola ñ"), "", row.tls);
        }
        const std::string saved = readFile(folder.path() + "/error.txt");
        EXPECT_EQ(sent, row.sent) << row.name << "\n" << saved;
        // commands.txt lists the commands the server accepted. A failed certificate check must end
        // the session before AUTH LOGIN, so the password is never sent.
        EXPECT_EQ(readFile(folder.path() + "/commands.txt"), row.sent ? "AUTH LOGIN\nMAIL\n" : "") << row.name;
        if (row.sent) {
            EXPECT_EQ(seen(readFile(folder.path() + "/message-1.txt"), "subject"), "Cita del año") << row.name;
        } else {
            // Both an untrusted root and a wrong host name must be reported with this same text.
            EXPECT_NE(saved.find("SSL server certificate verification failed."), std::string::npos)
                << row.name << "\n" << saved;
            EXPECT_EQ(saved.find("Secr3t!pw"), std::string::npos) << row.name;
        }
    }
}

// What error.txt says of a failed send is told to the user in their own terms: the
// certificate's trust and where its root goes, the names it is for, a refused login.
struct FailureRow {
    const char* name;
    const char* tls;
    const char* served;       // the certificate the server shows; "" without TLS
    bool rootPlaced;
    const char* password;
    SendFailure::Kind kind;
    // Only the first row's text contains %1. For the others, QString::arg finds no placeholder and
    // returns the text unchanged.
    const char* reason;       // %1: the ROOT folder of the scratch data home
};
// Each row covers one failure kind: STARTTLS with an empty ROOT folder, implicit TLS with a
// certificate for other names, and a plain connection with a wrong password.
const FailureRow kFailureRows[] = {
    {"untrusted certificate", "TLS", "local", false, "Secr3t!pw", SendFailure::UntrustedCertificate,
     "El certificado del servidor no es de confianza. Si confía en él, copie el archivo de su certificado raíz en "
     "la carpeta %1"},
    {"certificate for other names", "SSL", "other", true, "Secr3t!pw", SendFailure::WrongName,
     "El certificado del servidor no es para el nombre 127.0.0.1, sino para: otro.example, correo.otro.example"},
    {"refused login", "", "", false, "Wr0ng-pass", SendFailure::LoginRefused,
     "El servidor ha rechazado el usuario o la contraseña. Compruébelos en la configuración del correo."},
};

TEST(SendEmailSMTPPeer, AFailedSendIsToldByItsReason) {
    ScratchFolder keys;
    MakeServerCertificates(keys);
    for (const FailureRow& row : kFailureRows) {
        ScratchFolder folder;
        std::vector<std::string> arguments{folder.path()};
        // A non-empty served name switches the server to TLS with that certificate. Without one,
        // the server gets only the folder.
        if (*row.served)
            arguments = {folder.path(), keys.path() + "/" + row.served + ".pem", keys.path() + "/key.pem",
                         row.tls == std::string("SSL") ? "implicit" : "starttls"};
        runPeer("mkdir -p '" + folder.path() + "/data/plandora/certs/ROOT'");
        if (row.rootPlaced)
            runPeer("cp '" + keys.path() + "/" + row.served + ".pem' '" + folder.path() + "/data/plandora/certs/ROOT/'");
        PythonServer server(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(), arguments);
        ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
        QString reason;
        SendFailure failure;
        {
            DataHome dataHome(folder.path() + "/data");
            InFolder inside(folder.path());
            ASSERT_TRUE(inside.entered());
            EXPECT_FALSE(send(server.port(), row.password, QString::fromUtf8("Hola"), "", row.tls)) << row.name;
            // The failure kind is worked out from the bytes of error.txt alone.
            failure = ClassifySendFailure(QByteArray::fromStdString(readFile(folder.path() + "/error.txt")));
            reason = SendFailureReason(failure, "127.0.0.1", [](const QString& text) { return text; });
        }
        EXPECT_EQ(failure.kind, row.kind) << row.name << "\n" << readFile(folder.path() + "/error.txt");
        // The expected ROOT path ends with a slash, matching the text the user is told.
        const QString expected = QString::fromUtf8(row.reason).arg(QString::fromStdString(folder.path()) +
                                                                   "/data/plandora/certs/ROOT/");
        EXPECT_EQ(reason.toStdString(), expected.toStdString()) << row.name;
    }
}

}  // namespace
