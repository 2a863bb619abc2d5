#pragma once
// libBrimUtil.so loaded as the program loads it, and a recording xdg-email put first on
// the PATH: it keeps its argument vector and answers with a chosen exit status.
#include <QStringList>
#include <QTemporaryDir>
#include <string>

class BrimUtilLibrary {
public:
    BrimUtilLibrary();
    ~BrimUtilLibrary();
    bool Loaded() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const;
    // BrimMapiSendEmail with its constant arguments; texts as UTF-16.
    int Send(const QString& to, const QString& cc, const QString& bcc, const QString& subject,
             const QString& body, const QString& attachments, int highPriority = 0, int readReceipt = 0) const;

private:
    void* handle_;
};

// Sets an environment variable (or removes it: null) for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_;
    std::string old_;
};

class RecordingXdgEmail {
public:
    explicit RecordingXdgEmail(int exitStatus = 0);
    QString Folder() const { return dir_.path(); }   // holds the program
    bool Ran() const;
    QStringList Arguments() const;                    // as received, UTF-8 decoded

private:
    QTemporaryDir dir_;
    ScopedEnv path_;
};
