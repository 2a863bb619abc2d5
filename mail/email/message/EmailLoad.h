#pragma once
// Loading an e-mail from MIME text. The parsed tree is first normalised (several To, Cc
// and Bcc fields merged, a message that is only an attachment given an empty text part,
// plain and HTML siblings grouped as alternatives), then converted part by part into
// Email2 objects that keep every header field of the text in its order.
class CryptoSettings2;
class Email2;
class LogBase;
class MimeMessage2;
class StringBuffer;
class SystemCerts;

// freeText releases the text's memory once parsed. unwrap removes the S/MIME layers
// first, with the keys and certificates of certs (may be null: nothing then decrypts or
// finds a signer), and the e-mail carries the results. Null when no e-mail can be made.
Email2* createFromMimeText(StringBuffer& text, bool freeText, bool unwrap, const CryptoSettings2& settings,
                           SystemCerts* certs, LogBase& log, bool isUtf8);
void loadFromMimeTextProcessing(MimeMessage2& entity, LogBase& log);
void makeTextAlternative(MimeMessage2& entity, LogBase& log);
// moveBodies moves the entity's bodies into the e-mail instead of copying them.
Email2* createFromMimeObject(MimeMessage2& entity, bool moveBodies, bool unwrap, const CryptoSettings2& settings,
                             LogBase& log, SystemCerts* certs);
void convertUtf16HtmlBody(Email2& email, LogBase& log);
