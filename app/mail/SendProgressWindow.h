#pragma once
// The window a send shows while it runs: how much of the message has gone out of how much,
// and a Cancel that stops the send. The send runs on the program's own thread, so this
// window is also the send's progress callbacks: each one lets the program repaint and
// answer, and hands over a click on Cancel (or the window's close button, or Escape) as
// the request to stop. While it is up the rest of the program takes no input.
#include "email/api/TvMail.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

class SendProgressWindow : public TvMailManProgressW {
public:
    // `translate` takes a Spanish text to the program's language.
    SendProgressWindow(QWidget* owner, const QString& server, std::function<QString(const QString&)> translate);
    ~SendProgressWindow() override;
    SendProgressWindow(const SendProgressWindow&) = delete;
    SendProgressWindow& operator=(const SendProgressWindow&) = delete;

    bool Cancelled() const;

    void AbortCheck(bool* abort) override;
    void PercentDone(int percent, bool* abort) override;
    void ProgressInfo(const char16_t* name, const char16_t* value) override;

private:
    void answer(bool* abort);

    std::function<QString(const QString&)> translate_;
    std::unique_ptr<QProgressDialog> dialog_;
    int64_t total_ = 0;   // what the percentages are of; 0 until the library tells
};
