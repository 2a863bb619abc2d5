#pragma once
// The calendar tool: a month view from which Ctrl+C copies the chosen date in the short
// date form; Ctrl+V pastes into the year box; Esc closes it, and it frees itself when closed.
#include <QWidget>

#include <functional>
#include <memory>

class QCalendarWidget;
namespace Ui { class TFormCalendario; }

class TFormCalendario : public QWidget {
    Q_OBJECT
public:
    explicit TFormCalendario(const std::function<void(QWidget*)>& translate = {});
    ~TFormCalendario() override;

    QCalendarWidget* Navigator() const;
    void EditCopy1Execute();

protected:
    void keyPressEvent(QKeyEvent* event) override;   // FormShortCut

private:
    std::unique_ptr<Ui::TFormCalendario> ui_;
};
