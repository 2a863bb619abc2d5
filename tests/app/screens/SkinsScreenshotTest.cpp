// Every shipped skin on the main windows: each window is drawn (QWidget::grab), saved as
// skin-<window>-<skin>.png for a person to look at, and its texts are checked against
// what they are drawn on. A text's colour is the one its widget paints it with (the
// palette after the skin's style sheet is laid over it); its background is the colour
// most of the widget's pixels have. Header sections and tabs draw with the sheet's own
// sub-rules, so there the text is the pixel that stands out most from the background.
// WCAG's 3:1 for large text and controls is the floor.
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "config/UnitFormEmpresas.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "notes/UnitBrimNotesMain.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/scheduler/DateNavigator.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerControl.h"
#include "platform/scheduler/WallTime.h"
#include "platform/shell/ActionList.h"
#include "Settle.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr double kLegible = 3.0;
constexpr const char* kSkins[] = {"Claro", "Azul", "Oscuro"};

double Luminance(QRgb rgb) {
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a window shows, drawn once, and the checks of its parts.
class Drawn {
public:
    Drawn(QWidget& window, QString where) : window_(window), where_(std::move(where)), image_(window.grab().toImage()) {}

    void Save(const QString& file) const {
        const QString path = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots/") + file;
        EXPECT_TRUE(image_.save(path)) << path.toStdString();
        std::printf("screenshot: %s\n", qPrintable(path));
    }

    // What `area` of `widget` (its own coordinates) is drawn on: the most common colour of
    // its edge, where no text reaches and a gradient is one colour a side; of the whole
    // area where a widget paints itself and frames its parts with lines.
    enum class Sample { Edge, Whole };
    QRgb Background(const QWidget& widget, const QRect& area, Sample sample = Sample::Edge) const {
        QHash<QRgb, int> counts;
        const QRect pixels = Pixels(widget, area);
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                if (sample == Sample::Whole || y == pixels.top() || y == pixels.bottom() || x == pixels.left() ||
                    x == pixels.right())
                    ++counts[image_.pixel(x, y) | 0xff000000];
        QRgb most = 0;
        int mostCount = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > mostCount) most = it.key(), mostCount = it.value();
        return most;
    }

    // A text drawn in `foreground` over `area` of `widget`.
    void ExpectLegible(const QWidget& widget, const QRect& area, QRgb foreground, const QString& text,
                       Sample sample = Sample::Edge) const {
        if (Pixels(widget, area).isEmpty()) return;
        const QRgb background = Background(widget, area, sample);
        EXPECT_GE(Contrast(foreground, background), kLegible)
            << where_.toStdString() << ": " << widget.metaObject()->className() << ' '
            << widget.objectName().toStdString() << " \"" << text.toStdString() << "\" "
            << QColor(foreground).name().toStdString() << " on " << QColor(background).name().toStdString();
    }

    // A text drawn by a sub-rule: the pixel farthest from the background is its ink.
    void ExpectInkLegible(const QWidget& widget, const QRect& area, const QString& text) const {
        const QRect pixels = Pixels(widget, area.adjusted(2, 2, -2, -2));
        if (pixels.isEmpty()) return;
        const QRgb background = Background(widget, area.adjusted(2, 2, -2, -2));
        QRgb ink = background;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                if (Contrast(image_.pixel(x, y), background) > Contrast(ink, background)) ink = image_.pixel(x, y);
        ExpectLegible(widget, area.adjusted(2, 2, -2, -2), ink, text);
    }

    // Every text the window shows through its widgets.
    void ExpectTextsLegible() const {
        for (const QWidget* widget : window_.findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(&window_) || !widget->isEnabled() || !IsShown(*widget)) continue;
            const QColor ink = widget->palette().color(widget->foregroundRole());
            if (const auto* label = qobject_cast<const QLabel*>(widget)) {
                if (!label->text().trimmed().isEmpty() && label->pixmap().isNull())
                    ExpectLegible(*label, label->contentsRect(), ink.rgb(), label->text());
            } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
                const auto* tool = qobject_cast<const QToolButton*>(button);
                if (button->text().trimmed().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly))
                    continue;
                if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))
                    ExpectLegible(*button, button->rect(), widget->palette().color(QPalette::WindowText).rgb(), button->text());
                else   // a button's face and text change with its state through the sheet's rules
                    ExpectInkLegible(*button, TextArea(*button), button->text());
            } else if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
                for (int section = 0; section < header->count(); ++section) {
                    const QString text = header->model() ? header->model()->headerData(section, header->orientation()).toString() : QString();
                    if (header->isSectionHidden(section) || text.trimmed().isEmpty()) continue;
                    const int at = header->sectionViewportPosition(section), size = header->sectionSize(section);
                    ExpectInkLegible(*header->viewport(), header->orientation() == Qt::Horizontal
                                                              ? QRect(at, 0, size, header->height())
                                                              : QRect(0, at, header->width(), size), text);
                }
            } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
                for (int tab = 0; tab < tabs->count(); ++tab)
                    if (tabs->isTabVisible(tab)) ExpectInkLegible(*tabs, tabs->tabRect(tab), tabs->tabText(tab));
            } else if (const auto* grid = qobject_cast<const QTableView*>(widget)) {
                ExpectCheckBoxesShow(*grid);
            }
        }
    }

    // A grid's yes/no cells: their boxes stand out from the cell, ticked or not.
    void ExpectCheckBoxesShow(const QTableView& grid) const {
        const QAbstractItemModel* model = grid.model();
        if (!model) return;
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex cell = model->index(row, column);
                if (grid.isColumnHidden(column) || !model->data(cell, Qt::CheckStateRole).isValid()) continue;
                const QRect area = grid.visualRect(cell).adjusted(1, 1, -1, -1);
                if (!grid.viewport()->rect().contains(area)) continue;
                ExpectInkLegible(*grid.viewport(), area,
                                 QStringLiteral("the check box of %1").arg(model->headerData(column, Qt::Horizontal).toString()));
            }
    }

private:
    // Where a button writes its text: beside or under its picture.
    static QRect TextArea(const QAbstractButton& button) {
        const auto* tool = qobject_cast<const QToolButton*>(&button);
        if (!tool || tool->icon().isNull()) return button.rect();
        switch (tool->toolButtonStyle()) {
        case Qt::ToolButtonTextUnderIcon: return button.rect().adjusted(0, tool->iconSize().height() + 4, 0, 0);
        case Qt::ToolButtonTextBesideIcon: return button.rect().adjusted(tool->iconSize().width() + 6, 0, 0, 0);
        default: return button.rect();
        }
    }

    // The pixels of `area` of `widget` inside the drawn window, clipped to what shows.
    QRect Pixels(const QWidget& widget, const QRect& area) const {
        const QRect inWindow(widget.mapTo(&window_, area.topLeft()), area.size());
        const qreal scale = image_.devicePixelRatio();
        const QRect scaled(QPoint(int(inWindow.left() * scale), int(inWindow.top() * scale)),
                           QSize(int(inWindow.width() * scale), int(inWindow.height() * scale)));
        return scaled.intersected(image_.rect());
    }
    // Not hidden under a page that is not the current one, nor scrolled away.
    bool IsShown(const QWidget& widget) const {
        return !widget.visibleRegion().isEmpty() && widget.width() > 4 && widget.height() > 4;
    }

    QWidget& window_;
    QString where_;
    QImage image_;
};

// The agenda draws itself: its texts are in the palette's colours over what it paints,
// and what it paints follows the skin: the skin's label colour reads on it too (a light
// agenda in a dark skin is a glaring patch whose texts the skin's labels cannot share).
void ExpectAgendaLegible(const Drawn& drawn, SchedulerControl& scheduler, QRgb skinText) {
    const auto whole = Drawn::Sample::Whole;
    const QWidget& view = *scheduler.ViewArea();
    const DateNavigator& navigator = *scheduler.Navigator();
    struct Part { const QWidget& widget; QRect area; QPalette::ColorRole text; const char* what; };
    std::vector<Part> parts = {
        {view, view.rect(), QPalette::Text, "the hours and days"},
        {view, QRect(0, 0, view.width(), 20), QPalette::ButtonText, "the days' header"},
    };
    if (navigator.isVisible()) {
        parts.push_back({navigator, navigator.rect(), QPalette::Text, "the date navigator's days"});
        parts.push_back({navigator, QRect(0, 0, navigator.width(), 20), QPalette::ButtonText, "the months' titles"});
    }
    for (const Part& part : parts) {
        const QString what = QString::fromLatin1(part.what);
        drawn.ExpectLegible(part.widget, part.area, part.widget.palette().color(part.text).rgb(), what, whole);
        drawn.ExpectLegible(part.widget, part.area, skinText, what + QStringLiteral(" in the skin's colour"), whole);
    }
}

// A week with an event of each state and all-day, finished and reminded ones: the grids'
// yes/no cells both ticked and not.
void FillWeek(EventStorageView& view) {
    struct Entry { const char* caption; int day, hour, state; bool allDay, finished; };
    const Entry entries[] = {
        {"Llamada a Ruiz", 6, 9, 2, false, false},
        {"Reunión de ventas", 6, 11, 1, false, true},
        {"Feria de Valencia", 7, 0, 3, true, false},
        {"Visita a Industrias López", 8, 16, 0, false, false},
    };
    EventStorage& storage = view.Storage();
    for (const Entry& e : entries) {
        SchedulerEvent event = storage.CreateEvent();
        event.SetCaption(QString::fromUtf8(e.caption));
        const QDateTime start = WallTime(QDate(2024, 3, e.day), QTime(e.hour, 0));
        event.SetTimes(start, e.allDay ? start.addDays(1) : start.addSecs(5400));
        event.setValue(SchedulerField::State, e.state);
        event.SetOption(EventOption::AllDay, e.allDay);
        event.SetOption(EventOption::Reminder, e.state == 2);
        storage.SetCustomValue(event, "Finalizado", e.finished);
        ASSERT_TRUE(view.Post(event));
    }
}

// A window of the table, shown by `open`, which hands it to `look` and closes it.
using Look = std::function<void(QWidget& window, const QString& name)>;
struct SkinnedWindow {
    const char* name;
    std::function<void(BuiltInstallation&, const Look&)> open;
};

QWidget& OpenTab(TFormMain& main, const char* action) {
    main.Action(QString::fromLatin1(action))->trigger();
    QMdiSubWindow* tab = main.MdiArea()->activeSubWindow();
    tab->showMaximized();
    Settle(100);
    return *tab->widget();
}

void ShowAgenda(BuiltInstallation& installation, const Look& look, int viewTag, const char* name) {
    auto& agenda = static_cast<TFormScheduler&>(OpenTab(*installation.main, "ActionListCalendario"));
    if (agenda.cxSchedulerDBStorage1->Storage().Events().empty()) FillWeek(*agenda.cxSchedulerDBStorage1);
    agenda.miDayClick(viewTag);
    Settle(100);
    look(*installation.main, QString::fromLatin1(name));
    installation.main->ActionCerrarVentanasExecute();
}

const SkinnedWindow kWindows[] = {
    {"main", [](BuiltInstallation& installation, const Look& look) { look(*installation.main, "main"); }},
    {"contacts", [](BuiltInstallation& installation, const Look& look) {
         OpenTab(*installation.main, "ActionListClientes");
         look(*installation.main, "contacts");
         installation.main->ActionCerrarVentanasExecute();
     }},
    {"contact-form", [](BuiltInstallation& installation, const Look& look) {
         auto& list = static_cast<TBrimDBFormListClientes&>(OpenTab(*installation.main, "ActionListClientes"));
         list.ActionRefrescar->trigger();
         QTimer::singleShot(0, list.ChildForm, [&, form = list.ChildForm] {
             auto* pages = form->findChild<QTabWidget*>("cxPageControl1");
             for (int page = 0; page < pages->count(); ++page) {
                 pages->setCurrentIndex(page);
                 look(*form, QStringLiteral("contact-form%1").arg(page + 1));
             }
             form->reject();
         });
         list.ActionList1->UpdateActions();
         list.DataSetEdit1->trigger();
         installation.main->ActionCerrarVentanasExecute();
     }},
    {"agenda-day", [](BuiltInstallation& i, const Look& look) { ShowAgenda(i, look, int(SchedulerControl::ViewMode::Day), "agenda-day"); }},
    {"agenda-week", [](BuiltInstallation& i, const Look& look) { ShowAgenda(i, look, int(SchedulerControl::ViewMode::Week), "agenda-week"); }},
    {"agenda-month", [](BuiltInstallation& i, const Look& look) { ShowAgenda(i, look, int(SchedulerControl::ViewMode::Month), "agenda-month"); }},
    {"tasks", [](BuiltInstallation& installation, const Look& look) {
         OpenTab(*installation.main, "ActionListTareas");
         look(*installation.main, "tasks");
         installation.main->ActionCerrarVentanasExecute();
     }},
    {"configuration", [](BuiltInstallation& installation, const Look& look) {
         installation.main->QueryConfiguracion().edit();
         TFormConfiguracion window(installation.main.get());
         window.setModal(false);
         window.show();
         QTest::qWaitForWindowExposed(&window);
         for (int page = 0; page < window.PageControl->count(); ++page) {
             window.PageControl->setCurrentIndex(page);
             Settle(50);
             look(window, QStringLiteral("configuration%1").arg(page + 1));
         }
         window.reject();
         installation.main->QueryConfiguracion().cancel();
     }},
    {"notepad", [](BuiltInstallation& installation, const Look& look) {
         TFormBrimNotesMain notepad(installation.main.get(), true,
                                    [&](QWidget* form) { installation.main->TranslateForm(form); });
         notepad.resize(900, 460);
         notepad.show();
         QTest::qWaitForWindowExposed(&notepad);
         look(notepad, "notepad");
     }},
};

TEST(SkinsScreenshot, EveryShippedSkinIsLegibleOnTheMainWindows) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(PLANDORA_BINARY_DIR "/screenshots")));
    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(10, 0)); };
    for (const char* skin : kSkins) {
        BuiltInstallation installation;
        for (const char* shipped : kSkins)
            ASSERT_TRUE(QFile::copy(QStringLiteral(PLANDORA_SOURCE_DIR "/app/skins/") + shipped + ".qss",
                                    installation.folder.dataFile(QString::fromLatin1(shipped) + ".qss")));
        installation.folder.setConfiguration("Apariencia", QString::fromLatin1(skin));
        installation.Start(QStringLiteral("Español"));
        ASSERT_EQ(installation.main->SkinName, QString::fromLatin1(skin));
        ASSERT_TRUE(installation.main->Connection().execute(
            "INSERT INTO CONTACTOS (ID_CONTACTOS, ID_CONTACTOS_TIPOS, Nombre, Ciudad, Telefono) VALUES "
            "(1, 1, 'Talleres Ruiz S.L.', 'Madrid', '915 550 101'), (2, 2, 'Lucía Gómez', 'Sevilla', '600 123 456')"));
        installation.main->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        installation.main->show();
        for (const SkinnedWindow& window : kWindows) {
            SCOPED_TRACE(std::string(skin) + " / " + window.name);
            window.open(installation, [&](QWidget& shown, const QString& name) {
                Settle(50);
                const Drawn drawn(shown, name + u'-' + QString::fromLatin1(skin));
                drawn.Save(QStringLiteral("skin-%1-%2.png").arg(name, QString::fromLatin1(skin)));
                drawn.ExpectTextsLegible();
                if (auto* agenda = shown.findChild<SchedulerControl*>(); agenda && agenda->isVisible()) {
                    QLabel probe(&shown);
                    probe.ensurePolished();
                    ExpectAgendaLegible(drawn, *agenda, probe.palette().color(QPalette::WindowText).rgb());
                }
            });
        }
        installation.main->hide();
    }
    TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
}

}  // namespace
