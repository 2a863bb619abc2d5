#pragma once
// The about window: the program's name, maker and version, the system's memory figures
// refreshed every second, and the licence text "eula.es.txt" of the data folder.
#include <QDialog>
#include <QLocale>
#include <QTimer>

#include <functional>
#include <memory>

namespace Ui { class TFormAcercaDe; }

// Physical memory and the share of it in use, from a file in the form of /proc/meminfo.
struct MemoryStatus {
    quint64 totalBytes = 0;
    int loadPercent = 0;
};
bool ReadMemoryStatus(const QString& meminfoPath, MemoryStatus& status);
QString FormatMebibytes(quint64 bytes, const QLocale& locale);   // "16,384 MB"

struct AboutDetails {
    QString dataPath;
    QString productVersion;
    QString meminfoPath = QStringLiteral("/proc/meminfo");
};

class TFormAcercaDe : public QDialog {
    Q_OBJECT
public:
    TFormAcercaDe(QWidget* owner, const AboutDetails& details,
                  const std::function<void(QWidget*)>& translate = {});
    ~TFormAcercaDe() override;

    void TimerSystemTimer();
    QTimer& TimerSystem() { return timerSystem_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;   // clicks on the logo and address

private:
    void FormCreate();
    std::unique_ptr<Ui::TFormAcercaDe> ui_;
    AboutDetails details_;
    QTimer timerSystem_;
};
