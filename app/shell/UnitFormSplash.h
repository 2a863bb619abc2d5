#pragma once
// The splash window shown while the program starts: borderless, on top of other
// windows, centred on the screen, its logo drawn with its alpha channel so the
// desktop shows through around it. A click on the logo opens the maker's home page.
#include <QWidget>
#include <memory>

namespace Ui { class TFormSplash; }

class TFormSplash : public QWidget {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* parent = nullptr);
    ~TFormSplash() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<Ui::TFormSplash> ui_;
};

// The splash window while it is shown; null when none is.
extern TFormSplash* FormSplash;
