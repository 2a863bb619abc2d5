/*
 * Shows the about dialog. FormCreate paints a text logo into a pixmap, fills in the maker's name,
 * the version and the site, loads the Spanish licence text from the data folder, and starts a
 * one-second timer. Each tick reads the meminfo file named in the details through ReadMemoryStatus
 * and shows the total memory and the share in use; a failed read leaves the labels as they were. A
 * left click on the logo or the site label opens the maker's page through the event filter. The
 * dialog deletes itself once closed.
 */
#include "shell/UnitFormAcercaDe.h"

#include "shell/MakerSite.h"
#include "platform/shell/OutsideProgram.h"
#include "ui_FormAcercaDe.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QStringConverter>
#include <QTextStream>

bool ReadMemoryStatus(const QString& meminfoPath, MemoryStatus& status) {
    QFile file(meminfoPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    quint64 totalKb = 0, availableKb = 0;
    bool haveAvailable = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Runs of spaces collapse, so "MemTotal:   16384000 kB" splits into "MemTotal:",
        // "16384000" and "kB".
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        if (parts[0] == "MemTotal:") totalKb = parts[1].toULongLong();
        if (parts[0] == "MemAvailable:") {
            availableKb = parts[1].toULongLong();
            haveAvailable = true;
        }
    }
    // A missing total, a missing MemAvailable, or more available than total is refused; the last
    // would make the subtraction below wrap around.
    if (totalKb == 0 || !haveAvailable || availableKb > totalKb) return false;
    status.totalBytes = totalKb * 1024;
    // Example: 16000000 kB total and 4000000 kB available give (12000000 × 100) / 16000000 = 75.
    status.loadPercent = int((totalKb - availableKb) * 100 / totalKb);
    return true;
}

QString FormatMebibytes(quint64 bytes, const QLocale& locale) {
    // Whole mebibytes, truncated: 1572864 bytes shows as 1 MB, with the locale's digit grouping.
    return locale.toString(bytes / 1048576) + QStringLiteral(" MB");
}

TFormAcercaDe::TFormAcercaDe(QWidget* owner, const AboutDetails& details,
                             const std::function<void(QWidget*)>& translate)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), ui_(new Ui::TFormAcercaDe),
      details_(details) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(634, 451);
    // Translation runs before FormCreate, so the version is appended to the already translated
    // LabelSV text.
    if (translate) translate(this);
    FormCreate();
}

TFormAcercaDe::~TFormAcercaDe() = default;

void TFormAcercaDe::FormCreate() {
    QPixmap logo(ui_->ImageLogo->size());
    logo.fill(Qt::white);
    {
        QPainter painter(&logo);
        QFont font(QStringLiteral("DejaVu Sans"), 28, QFont::Bold);
        painter.setFont(font);
        painter.setPen(QColor(0x1d, 0x6b, 0xbd));
        painter.drawText(logo.rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Plandora"));
    }
    ui_->ImageLogo->setPixmap(logo);
    ui_->ImageIcon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    ui_->LabelName->setText(QString::fromLatin1(kMakerName));
    ui_->LabelSV->setText(ui_->LabelSV->text() + QLatin1Char(' ') + details_.productVersion);
    ui_->Label1->setText(QString::fromLatin1(kMakerHost));
    ui_->ImageLogo->installEventFilter(this);
    ui_->Label1->installEventFilter(this);

    QFile eula(details_.dataPath + QStringLiteral("/eula.es.txt"));
    if (eula.open(QIODevice::ReadOnly)) {
        QTextStream in(&eula);
        in.setEncoding(QStringConverter::Utf8);
        ui_->MemoComments->setPlainText(in.readAll());
    }
    connect(ui_->ButtonAceptar, &QPushButton::clicked, this, &QDialog::accept);

    timerSystem_.setInterval(1000);
    timerSystem_.callOnTimeout(this, &TFormAcercaDe::TimerSystemTimer);
    timerSystem_.start();
    // A direct first call fills the memory labels without waiting a second for the first tick.
    TimerSystemTimer();
}

void TFormAcercaDe::TimerSystemTimer() {
    MemoryStatus status;
    if (!ReadMemoryStatus(details_.meminfoPath, status)) return;
    ui_->LabelPhysMemory->setText(FormatMebibytes(status.totalBytes, QLocale()));
    ui_->LabelFreeRes->setText(QStringLiteral("%1 %").arg(status.loadPercent));
}

bool TFormAcercaDe::eventFilter(QObject* watched, QEvent* event) {
    // A left release on either watched widget opens the page and is consumed; other events go on
    // as usual.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OpenLinkSaid(MakerPage(), this);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
