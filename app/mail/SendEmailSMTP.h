#pragma once
// The SMTP send routine of the main window's unit. It fills one e-mail and one mail
// manager of the mail library, sends, and leaves the mail manager's log in "error.txt"
// in the current directory. It is written over the library's public classes as template
// parameters: the program gives TvMailManW, TvEmailW and TvString, a test a recorder.
// Local pictures of an HTML body travel as related parts referred to by "cid:".
#include "mail/HtmlPlainText.h"

#include <QString>
#include <QStringList>

#include <type_traits>

// Appends the picture references of `html`: the src="..." of each <img>, then the
// background="..." of each <table>; only the first such attribute of a tag, only in
// double quotes, duplicates kept.
void ExtractHtmlImageRefs(const QString& html, QStringList& refs);

// Where a picture reference points.
struct PictureSource {
    enum Kind { Web, LocalFile, NoFile } kind = Web;   // NoFile: a Windows path (":\")
    QString path;                                      // LocalFile: the file
};
// "file:" URLs name the file they decode to; "/x" (not "//x") is a local path; a path
// with ":\" names no file here; anything else (web, relative) stays in the body.
PictureSource ClassifyPictureRef(const QString& ref);

// Pieces of a ";"-separated list, untrimmed (the library trims addresses); empty and
// blank pieces dropped.
QStringList SplitMailList(const QString& list);

// The body is HTML when it holds "<html" in any letter case.
bool IsHtmlBody(const QString& body);

namespace mailtext {
inline const char16_t* Wide(const QString& text) {
    return text.isNull() ? u"" : reinterpret_cast<const char16_t*>(text.utf16());
}
inline QString FromWide(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }
}  // namespace mailtext

// How often a send with progress callbacks calls them while it waits on the server.
constexpr int kSendHeartbeatMs = 100;

// True when the server accepted the message; false, with nothing sent, when an attachment
// or a recipient cannot be added. Either way "error.txt" holds the log. `tls`: "SSL"
// implicit TLS, "TLS" STARTTLS (exact case), anything else neither. `priority`: 1 high,
// 0 normal, -1 low (only high is marked). The server's certificate must check out before
// the password goes to it. `progress` (not owned; may be null) is called as the send
// advances and at least every kSendHeartbeatMs while it waits, and may stop it.
template <class TvMailManW, class TvEmailW, class TvString, class TvProgress = void>
bool SendEmailSMTP(const QString& to, const QString& cc, const QString& bcc, const QString& subject,
                   const QString& body, const QString& attachments, const QString& senderAddress,
                   const QString& senderName, const QString& server, const QString& user,
                   const QString& password, const QString& tls, int port, int priority, int receipt,
                   TvProgress* progress = nullptr) {
    using mailtext::Wide;
    TvMailManW mailman;
    TvEmailW email;
    if constexpr (!std::is_void_v<TvProgress>) {
        if (progress) {
            mailman.setProgress(progress, false);
            mailman.put_HeartbeatMs(kSendHeartbeatMs);
        }
    }

    mailman.put_SmtpHost(Wide(server));
    mailman.put_SmtpUsername(Wide(user));
    mailman.put_SmtpPassword(Wide(password));
    mailman.put_SmtpPort(port);
    if (tls == u"SSL")
        mailman.put_SmtpSsl(true);
    else if (tls == u"TLS")
        mailman.put_StartTLS(true);
    mailman.put_RequireSslCertVerify(true);

    email.put_Charset(u"utf-8");
    if (priority == 1) email.AddHeaderField(u"X-Priority", u"1");
    email.put_FromName(Wide(senderName));
    email.put_FromAddress(Wide(senderAddress));
    if (receipt != 0) email.put_ReturnReceipt(true);
    email.put_Subject(Wide(subject));

    if (!IsHtmlBody(body)) {
        email.put_Body(Wide(body));
    } else {
        QStringList refs;
        ExtractHtmlImageRefs(body, refs);
        QString markup = body;
        for (const QString& ref : refs) {
            const PictureSource source = ClassifyPictureRef(ref);
            if (source.kind == PictureSource::Web) continue;
            // A picture that cannot be added leaves "cid:" alone; the log says why.
            QString contentId;
            if (source.kind == PictureSource::LocalFile) {
                TvString id;
                if (email.AddRelatedFile(Wide(source.path), id)) contentId = mailtext::FromWide(id.getString());
            }
            const qsizetype at = markup.indexOf(ref);
            if (at >= 0) markup.replace(at, ref.size(), QStringLiteral("cid:") + contentId);
        }
        email.SetHtmlBody(Wide(markup));
        // A reader that shows only text, or a filter that reads only text, sees the message
        // and not a blank; without its alternative the message still goes.
        email.AddPlainTextAlternativeBody(Wide(PlainTextOfHtml(body)));
    }

    // The files go in once the body is whole, so they sit beside it and not among its
    // alternatives. Sent without the file the user attached, the message would look sent and
    // be wrong: it stays unsent, and the e-mail's log names the file.
    TvString contentType;   // chosen by the library, not needed here
    for (const QString& file : SplitMailList(attachments)) {
        if (!email.AddFileAttachment(Wide(file), contentType)) {
            email.SaveLastError(u"error.txt");
            return false;
        }
    }

    // A recipient the library cannot take would silently miss the message: it stays unsent,
    // and the e-mail's log names the address.
    const auto addAll = [&email](const QString& list, bool (TvEmailW::*add)(const char16_t*, const char16_t*)) {
        for (const QString& address : SplitMailList(list))
            if (!(email.*add)(Wide(address), Wide(address))) return false;
        return true;
    };
    if (!addAll(to, &TvEmailW::AddTo) || !addAll(cc, &TvEmailW::AddCC) || !addAll(bcc, &TvEmailW::AddBcc)) {
        email.SaveLastError(u"error.txt");
        return false;
    }

    const bool sent = mailman.SendEmail(email);
    mailman.SaveLastError(u"error.txt");
    return sent;
}
