/*
 * Hashes and checks the access password. HashAccessPassword draws a random salt, derives a
 * PBKDF2-SHA-256 key through TvCrypt2W, and joins the scheme, iteration count, salt and key with
 * '$'. AccessPasswordMatches parses that text back. When it parses, the typed password is derived
 * with the stored salt, count and key length, and the bytes are compared; otherwise the stored
 * text is compared with the typed text directly.
 */
#include "shell/AccessPassword.h"

#include "email/api/TvMail.h"

#include <QByteArray>
#include <QStringList>

namespace {

// The scheme tag is the first of the four '$'-separated parts, and ParseHashedPassword rejects
// text that starts with any other tag.
const QString kPasswordScheme = QStringLiteral("pbkdf2-sha256");
// Enough to make guessing slow, yet the gate still opens at once on an old machine.
constexpr int kPasswordIterations = 200000;
constexpr int kPasswordSaltBytes = 16;
constexpr int kPasswordHashBytes = 32;
constexpr int kMostPasswordIterations = 10000000;   // a damaged count must not hang the gate

struct HashedPassword {
    int iterations = 0;
    // The salt stays as base64 text because DerivedKey hands it to the library in that form; only
    // the hash is decoded.
    QString salt;   // base64
    QByteArray hash;
};

// Parsing fails unless there are exactly four parts, the scheme tag matches, the count is from 1
// to kMostPasswordIterations, and both salt and hash decode as non-empty base64. On failure,
// iterations may already have been written.
bool ParseHashedPassword(const QString& stored, HashedPassword& parsed) {
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts[0] != kPasswordScheme) return false;
    bool number = false;
    parsed.iterations = parts[1].toInt(&number);
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // For example, "pbkdf2-sha256$0$…" is refused here because 0 is below 1.
    if (!number || parsed.iterations < 1 || parsed.iterations > kMostPasswordIterations) return false;
    if (!salt || salt.decoded.isEmpty() || !hash || hash.decoded.isEmpty()) return false;
    parsed.salt = parts[2];
    parsed.hash = hash.decoded;
    return true;
}

// The derived key, base64-encoded; empty when the library refuses.
QString DerivedKey(const QString& password, const QString& salt, int iterations, int bytes) {
    TvCrypt2W crypt;
    crypt.put_EncodingMode(u"base64");
    TvString key;
    if (!crypt.Pbkdf2(reinterpret_cast<const char16_t*>(password.utf16()), u"sha256",
                      reinterpret_cast<const char16_t*>(salt.utf16()), iterations, bytes, key) ||
        !key.getString())
        return {};
    return QString::fromUtf16(key.getString());
}

bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // The XOR of each byte pair is ORed in, so the loop always runs to the end rather than
    // stopping at the first difference.
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

bool HashAccessPassword(const QString& password, QString& stored) {
    TvCrypt2W crypt;
    crypt.put_EncodingMode(u"base64");
    TvString salt;
    if (!crypt.GenRandomBytesENC(kPasswordSaltBytes, salt) || !salt.getString()) return false;
    const QString saltText = QString::fromUtf16(salt.getString());
    const QString hash = DerivedKey(password, saltText, kPasswordIterations, kPasswordHashBytes);
    if (hash.isEmpty()) return false;
    stored = QStringList{kPasswordScheme, QString::number(kPasswordIterations), saltText, hash}.join(u'$');
    return true;
}

bool IsHashedAccessPassword(const QString& stored) {
    HashedPassword parsed;
    return ParseHashedPassword(stored, parsed);
}

bool AccessPasswordMatches(const QString& stored, const QString& typed) {
    HashedPassword parsed;
    // Stored text that does not parse as a hash is compared as the password itself.
    if (!ParseHashedPassword(stored, parsed)) return SameBytes(stored.toUtf8(), typed.toUtf8());
    // The key length comes from the stored hash, so a 32-byte hash asks for 32 bytes.
    const QString derived = DerivedKey(typed, parsed.salt, parsed.iterations, int(parsed.hash.size()));
    // The derived base64 is decoded before comparing, and an empty derivation (the library
    // refused) never matches.
    return !derived.isEmpty() && SameBytes(QByteArray::fromBase64(derived.toLatin1()), parsed.hash);
}
