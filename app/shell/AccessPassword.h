#pragma once
// The access password as CONFIGURACION.Clave keeps it: a salted PBKDF2-SHA-256 hash in
// the text form "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>", never the
// password itself. Any other stored text is a password an older database kept as typed:
// it is still accepted, and hashed at the next save of the configuration.
#include <QString>

// False, and stored untouched, when the library's random source fails.
bool HashAccessPassword(const QString& password, QString& stored);
// Compares the typed password with the stored one (exactly, letter case included) in a
// time that does not depend on where they first differ.
bool AccessPasswordMatches(const QString& stored, const QString& typed);
bool IsHashedAccessPassword(const QString& stored);
