/*
 * Loads the shared library at BRIMUTIL_PATH and calls its BrimMapiSendEmail export, passing each
 * text as the UTF-16 buffer its QString holds. ScopedEnv sets or removes an environment variable
 * and puts back what was there when it is destroyed. RecordingXdgEmail writes a shell script named
 * xdg-email into a temporary folder and, through a ScopedEnv member, puts that folder first on
 * PATH. The script writes each argument it receives to a file named arguments, each followed by a
 * NUL, and exits with the chosen status; Ran and Arguments read that file.
 */
#include "app/brimutil/BrimUtilLibrary.h"

#include <QFile>
#include <cstdlib>
#include <dlfcn.h>

// RTLD_NOW resolves every symbol at load, so an unresolved dependency makes dlopen return null and
// Loaded false, rather than failing at the first call.
BrimUtilLibrary::BrimUtilLibrary() : handle_(dlopen(BRIMUTIL_PATH, RTLD_NOW | RTLD_LOCAL)) {}

BrimUtilLibrary::~BrimUtilLibrary() {
    if (handle_) dlclose(handle_);
}

// Without a handle this gives null, so Send returns -1 instead of calling through a null pointer.
void* BrimUtilLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

int BrimUtilLibrary::Send(const QString& to, const QString& cc, const QString& bcc, const QString& subject,
                          const QString& body, const QString& attachments, int highPriority, int readReceipt) const {
    using SendFn = int32_t (*)(uintptr_t, int32_t, const char16_t*, const char16_t*, const char16_t*,
                               const char16_t*, const char16_t*, const char16_t*, int32_t, int32_t, int32_t);
    const auto send = reinterpret_cast<SendFn>(Symbol("BrimMapiSendEmail"));
    if (!send) return -1;
    // The pointer is into the QString's own buffer, which the const references keep alive for the
    // whole call.
    auto wide = [](const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); };
    return send(0, 1, wide(to), wide(cc), wide(bcc), wide(subject), wide(body), wide(attachments), highPriority,
                readReceipt, 1);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name), had_(std::getenv(name) != nullptr) {
    // The value is copied now, because the setenv or unsetenv below can invalidate the pointer
    // getenv returned; had_ keeps a variable set to an empty value apart from an absent one.
    if (had_) old_ = std::getenv(name);
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

namespace {
std::string PathWithFirst(const QString& folder) {
    const char* path = std::getenv("PATH");
    // The folder goes first, so its xdg-email is found before any installed one; an unset PATH
    // falls back to /usr/bin:/bin.
    return folder.toStdString() + ":" + (path ? path : "/usr/bin:/bin");
}
}  // namespace

// dir_ is declared before path_, so the folder already exists when PATH is built from it.
// Destruction runs in reverse, so PATH is restored before the folder is removed.
RecordingXdgEmail::RecordingXdgEmail(int exitStatus) : path_("PATH", PathWithFirst(dir_.path()).c_str()) {
    QFile program(dir_.filePath(QStringLiteral("xdg-email")));
    program.open(QIODevice::WriteOnly);
    // NUL separators keep arguments that hold newlines, such as a body, in one piece. The
    // arguments file appears only once the script has run.
    program.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1'\nexit %2\n")
                      .arg(dir_.filePath(QStringLiteral("arguments")))
                      .arg(exitStatus)
                      .toUtf8());
    program.close();
    // Without the owner's execute bit the script would not run as a command found on PATH.
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool RecordingXdgEmail::Ran() const { return QFile::exists(dir_.filePath(QStringLiteral("arguments"))); }

QStringList RecordingXdgEmail::Arguments() const {
    QFile file(dir_.filePath(QStringLiteral("arguments")));
    // No file, because the script never ran, gives an empty list.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList arguments;
    for (const QByteArray& piece : file.readAll().split('\0')) arguments << QString::fromUtf8(piece);
    // Splitting "a\0b\0" gives "a", "b" and an empty last piece; an empty file gives one empty
    // piece, so no arguments at all yields an empty list.
    arguments.removeLast();   // after the last NUL
    return arguments;
}
