// Every printout of the program, read back as a person reads the paper: each print command
// is run from its window in German, the preview's PDF export (or the print dialog's PDF)
// is read by pdftotext for its texts and by pdftoppm for where the ink lies on the pages.
#include "app/agenda/EventTimes.h"
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "notes/RichTextCommands.h"
#include "notes/UnitBrimNotesMain.h"
#include "notes/UnitFormArticulos.h"
#include "notes/SpellChecker.h"
#include "peers/RunProgram.h"
#include "records/PdfOutput.h"
#include "records/UnitBrimdxfmPreviewWdxBar.h"
#include "records/UnitTBrimDBFormList.h"
#include "shell/FileDialogs.h"
#include "shell/MessageDlg.h"
#include "platform/data/Connection.h"
#include "platform/grid/GridTable.h"
#include "platform/grid/GridView.h"
#include "platform/scheduler/DateNavigator.h"
#include "platform/scheduler/EventStorage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QToolBar>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/PrintReadBack.h"
#include "app/QtPrinters.h"

namespace {

constexpr int kDpi = 36;                      // of the page images
constexpr double kMmPerInch = 25.4;
const QDateTime kNow = At(2026, 12, 14, 10);

struct Event {
    QString subject;   // a word of it names the event alone
    QDateTime start, finish;
    bool allDay = false;
    QString times;     // as the printout writes them; empty for an all-day event
};

// The pages of a PDF as images, one per page.
std::vector<QImage> PageImages(const QString& pdf) {
    const QString prefix = pdf + QStringLiteral("-page");
    runProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-png"), pdf, prefix});
    std::vector<QImage> pages;
    const QFileInfo info(prefix);
    QStringList files = QDir(info.path()).entryList({info.fileName() + QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (const QString& file : files) pages.emplace_back(QDir(info.path()).filePath(file));
    return pages;
}

// Where anything darker than paper lies.
QRect InkOf(const QImage& page) {
    QRect ink;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 235) ink |= QRect(x, y, 1, 1);
    return ink;
}

int RedPixels(const QImage& page) {
    int red = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.red() > 170 && c.green() < 110 && c.blue() < 110) ++red;
        }
    return red;
}

double Px(double millimetres) { return millimetres * kDpi / kMmPerInch; }

// A "+N" for what a box leaves out, anywhere in the text.
bool HasMoreMark(const QString& text) { return text.contains(QRegularExpression(QStringLiteral("(^|\\s)\\+\\d+(\\s|$)"))); }

class Printouts : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TFormScheduler::Clock() = [] { return kNow; };
        folder.addDictionary(QStringLiteral("de_DE"));
        StartInGerman();
        if (HasFatalFailure()) return;
        previousMessages_ = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            shown << request.text;
            return answer;
        });
        previousFiles_ = SetFileDialogResponder([this](const FileDialogRequest&) { return pdfAnswer; });
    }
    void TearDown() override {
        SetMessageDlgResponder(previousMessages_);
        SetFileDialogResponder(previousFiles_);
        SetPrinterLookup({});
        main.reset();
        scheduler.reset();
        TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
        QLocale::setDefault(QLocale::c());
    }

    void StartInGerman() {
        scheduler.reset();
        Start(QStringLiteral("Deutsch"));
        if (!main) return;
        main->resize(1440, 900);
        // What the start-up finishes once the window shows: the dictionaries among it.
        QSignalSpy finished(main.get(), &TFormMain::StartFinished);
        main->FinishStartInBackground();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
        ASSERT_TRUE(main->DataModule().dxSpellChecker1.WaitUntilLoaded(30000));
        scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
        FormScheduler = scheduler.get();
    }

    template <class Window>
    Window* OpenFromMain(const char* action) {
        main->Action(QString::fromLatin1(action))->trigger();
        QApplication::processEvents();
        QMdiSubWindow* sub = main->MdiArea()->activeSubWindow();
        return sub ? qobject_cast<Window*>(sub->widget()) : nullptr;
    }

    void Add(TFormScheduler& agenda, const Event& e) {
        SchedulerEvent event = agenda.cxSchedulerDBStorage1->CreateEvent();
        event.SetCaption(e.subject);
        event.SetTimes(e.start, e.finish);
        event.SetOption(EventOption::AllDay, e.allDay);
        ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(event));
        events.push_back(e);
    }
    static Event Timed(const QString& subject, QDateTime start, int minutes) {
        const QDateTime finish = start.addSecs(60 * minutes);
        return {subject, start, finish, false,
                start.time().toString("H:mm") + QStringLiteral("–") + finish.time().toString("H:mm")};
    }

    // A quiet January: a meeting, a fair over three days, an offer with a long subject, a
    // dentist's appointment late in the month.
    void AddQuietPeriod(TFormScheduler& agenda) {
        Add(agenda, Timed("Teambesprechung (Büro Süd)", At(2027, 1, 11, 9), 60));
        Add(agenda, {"Messe Düsseldorf", At(2027, 1, 13), At(2027, 1, 16), true, {}});
        Add(agenda, Timed("Angebot für Müller & Söhne über Büromöbel, Schränke und Regale – 1.250 €", At(2027, 1, 15, 14, 30), 60));
        Add(agenda, Timed("Zahnarzt Öztürk", At(2027, 1, 26, 11), 45));
    }
    // A busy December week: forty calls on Thursday the 17th, more than any screen's day
    // box shows, a congress over three days and a planning meeting on Monday.
    void AddBusyPeriod(TFormScheduler& agenda) {
        Add(agenda, Timed("Wochenplanung Team Süd", At(2026, 12, 14, 16), 60));
        Add(agenda, {"Kongress Leipzig", At(2026, 12, 16), At(2026, 12, 19), true, {}});
        for (int i = 0; i < 40; ++i)
            Add(agenda, Timed(QStringLiteral("Rückruf%1 Größmann").arg(i, 2, 10, QChar(u'0')),
                              At(2026, 12, 17, 8).addSecs(i * 15 * 60), 15));
        Add(agenda, Timed("Jahresabschluss vorbereiten", At(2026, 12, 3, 10), 90));
    }

    // The events a printout of [first, last] holds.
    std::vector<Event> Within(QDate first, QDate last) const {
        std::vector<Event> within;
        for (const Event& e : events) {
            const QDate end = e.allDay ? e.finish.date().addDays(-1) : e.finish.date();
            if (e.start.date() <= last && end >= first) within.push_back(e);
        }
        return within;
    }

    // In the day view, clicks `day` in the agenda's navigator, then the view's button.
    void ShowPeriod(TFormScheduler& agenda, QDate day, QAction* view) {
        const auto click = [&](QAction* action) {
            QWidget* button = agenda.dxBarDockControl1->widgetForAction(action);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        };
        click(agenda.ActionVistaDia);
        DateNavigator* navigator = agenda.Scheduler->Navigator();
        navigator->SetFirstDate(QDate(day.year(), day.month(), 1));
        QTest::mouseClick(navigator, Qt::LeftButton, {}, navigator->DayRect(day).center());
        click(view);
        QApplication::processEvents();
    }

    std::unique_ptr<TFormScheduler> scheduler;
    std::vector<Event> events;
    QStringList shown;
    int answer = mrYes;
    QString pdfAnswer;
    QTemporaryDir out;

private:
    MessageDlgResponder previousMessages_;
    FileDialogResponder previousFiles_;
};

// What a printout must hold and how its pages must look.
struct Expected {
    QStringList words;         // each appears in the text
    QStringList pageKeys;      // every page holds one of them (a list's first column)
    bool fillsPage = false;    // the period spreads over the printable area
};

void CheckPrintout(const QString& name, const QString& pdf, const Expected& expected, double marginMm) {
    // The font's ligatures read back as the letters they join.
    QString text = PopplerOutput({QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    text.replace(u'ﬁ', QStringLiteral("fi")).replace(u'ﬂ', QStringLiteral("fl")).replace(u'ﬀ', QStringLiteral("ff"));
    text.replace(u'ﬃ', QStringLiteral("ffi")).replace(u'ﬄ', QStringLiteral("ffl"));
    ASSERT_FALSE(text.isEmpty()) << name.toStdString();
    for (const QString& word : expected.words)
        EXPECT_TRUE(text.contains(word)) << name.toStdString() << ": " << word.toStdString() << " not in\n" << text.toStdString();
    EXPECT_FALSE(HasMoreMark(text)) << name.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(u'…')) << name.toStdString() << "\n" << text.toStdString();
    const QStringList pages = text.split(u'\f', Qt::SkipEmptyParts);
    for (int p = 0; p < pages.size() && !expected.pageKeys.isEmpty(); ++p) {
        if (pages[p].trimmed().isEmpty()) continue;
        const bool keyed = std::any_of(expected.pageKeys.begin(), expected.pageKeys.end(),
                                       [&](const QString& key) { return pages[p].contains(key); });
        EXPECT_TRUE(keyed) << name.toStdString() << ": page " << p + 1 << " says whose rows it holds\n" << pages[p].toStdString();
    }
    const std::vector<QImage> images = PageImages(pdf);
    ASSERT_FALSE(images.empty()) << name.toStdString();
    for (size_t p = 0; p < images.size(); ++p) {
        const QImage& page = images[p];
        const QRectF printable = QRectF(page.rect()).adjusted(Px(marginMm), Px(marginMm), -Px(marginMm), -Px(marginMm));
        const QRect ink = InkOf(page);
        EXPECT_TRUE(printable.adjusted(-2, -2, 2, 2).contains(QRectF(ink)))
            << name.toStdString() << " page " << p + 1 << ": ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x"
            << ink.height() << " outside " << printable.width() << "x" << printable.height();
        if (expected.fillsPage) {
            EXPECT_GT(ink.width(), 0.9 * printable.width()) << name.toStdString() << " page " << p + 1;
            EXPECT_GT(ink.height(), 0.85 * printable.height()) << name.toStdString() << " page " << p + 1;
        }
    }
}

// Every agenda view and list window, in a quiet and in a busy period, printed through the
// preview and exported to PDF as a person does.
TEST_F(Printouts, EveryPrintoutHoldsEverythingOfItsPeriodOnThePage) {
    auto* agenda = OpenFromMain<TFormScheduler>("ActionListCalendario");
    ASSERT_NE(agenda, nullptr);
    agenda->parentWidget()->showMaximized();
    AddQuietPeriod(*agenda);

    struct AgendaCase {
        const char* name;
        QAction* view;
        QDate day, first, last;   // the day clicked, the period printed
        QStringList headings;     // in German
    };
    const auto agendaCases = [&](bool busy) -> std::vector<AgendaCase> {
        if (!busy)
            return {{"Tag", agenda->ActionVistaDia, QDate(2027, 1, 11), QDate(2027, 1, 11), QDate(2027, 1, 11), {"Montag,", "Januar", "Ganztägig"}},
                    {"Arbeitswoche", agenda->ActionVistaSemanaLaboral, QDate(2027, 1, 12), QDate(2027, 1, 11), QDate(2027, 1, 15), {"Freitag,"}},
                    {"Woche", agenda->ActionVistaSemana, QDate(2027, 1, 12), QDate(2027, 1, 11), QDate(2027, 1, 17), {"Sonntag,"}},
                    {"Monat", agenda->ActionVistaMes, QDate(2027, 1, 12), QDate(2026, 12, 28), QDate(2027, 1, 31), {"Mittwoch", "Januar"}}};
        return {{"Tag", agenda->ActionVistaDia, QDate(2026, 12, 17), QDate(2026, 12, 17), QDate(2026, 12, 17), {"Donnerstag,", "Dezember"}},
                {"Arbeitswoche", agenda->ActionVistaSemanaLaboral, QDate(2026, 12, 15), QDate(2026, 12, 14), QDate(2026, 12, 18), {"Montag,"}},
                {"Woche", agenda->ActionVistaSemana, QDate(2026, 12, 15), QDate(2026, 12, 14), QDate(2026, 12, 20), {"Samstag,"}},
                {"Monat", agenda->ActionVistaMes, QDate(2026, 12, 15), QDate(2026, 11, 30), QDate(2027, 1, 3), {"Donnerstag", "1 Dez."}}};
    };

    for (const bool busy : {false, true}) {
        if (busy) AddBusyPeriod(*agenda);
        const QString period = busy ? QStringLiteral("busy ") : QStringLiteral("quiet ");
        for (const AgendaCase& c : agendaCases(busy)) {
            const QString name = period + c.name;
            ShowPeriod(*agenda, c.day, c.view);
            ASSERT_TRUE(c.view->isChecked()) << name.toStdString();
            ASSERT_EQ(agenda->Scheduler->SelectionStart(), c.first) << name.toStdString();
            ASSERT_EQ(agenda->Scheduler->SelectionFinish(), c.last) << name.toStdString();
            Expected expected{c.headings, {}, true};
            expected.words << agenda->LabelTextDate->text();
            for (const Event& e : Within(c.first, c.last)) {
                expected.words << e.subject.split(u' ').first();
                if (!e.times.isEmpty()) expected.words << e.times;
            }
            const QString pdf = out.filePath(name + ".pdf");
            const Printed printed = PrintThroughPreview([&] { agenda->ActionImprimir->trigger(); }, pdf);
            ASSERT_TRUE(printed.exported) << name.toStdString();
            CheckPrintout(name, pdf, expected, 12.7);
        }

        // The task list: every pending event, headed in German, flags as check boxes.
        auto* tasks = OpenFromMain<TFormScheduler>("ActionListTareas");
        ASSERT_NE(tasks, nullptr);
        Expected listed{{"Aufgaben", "Beginn", "Ende", "Abgeschlossen"}, {}, false};
        for (const Event& e : events) listed.words << e.subject.split(u' ').first();
        listed.pageKeys = listed.words.mid(4);
        const QString tasksPdf = out.filePath(period + "Aufgaben.pdf");
        ASSERT_TRUE(PrintThroughPreview([&] { tasks->ActionImprimir->trigger(); }, tasksPdf).exported);
        CheckPrintout(period + "Aufgaben", tasksPdf, listed, 6.35);
        EXPECT_FALSE(PopplerOutput({tasksPdf, "-"}).contains("Tasks"));
        tasks->parentWidget()->close();
    }

    // Each list window over what the installation holds, with its first column on every page.
    const char* const lists[] = {"ActionListClientes", "ActionListPaises", "ActionListProvincias", "ActionListActividades",
                                 "ActionListClientesClases"};
    // More contacts than a page holds, each with the columns a wide list shows.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(main->Connection().execute(
            QStringLiteral("INSERT INTO CONTACTOS (Nombre, NombreComercial, Email, Direccion, Ciudad, Telefono) VALUES "
                           "('Größmann Kunde%1', 'Größmann & Söhne Büromöbel %1 GmbH', 'einkauf%1@grossmann-beispiel.de', "
                           "'Hauptstraße %1', 'Düsseldorf', '0211 5550%1')")
                .arg(i, 2, 10, QChar(u'0'))));
    for (const char* action : lists) {
        auto* list = OpenFromMain<TBrimDBFormList>(action);
        ASSERT_NE(list, nullptr) << action;
        list->ActionRefrescar->trigger();
        list->FinishLoading();
        // The column that names each row, as the grid shows it, and its caption.
        GridView* grid = list->cxGrid1DBTableView1;
        const int key = grid->ColumnOfField(list->DisplayField);
        ASSERT_GE(key, 0) << action;
        Expected expected;
        expected.words << grid->model()->headerData(key, Qt::Horizontal).toString();
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            if (const QString name = grid->model()->index(row, key).data().toString(); !name.isEmpty()) expected.pageKeys << name;
        expected.words << expected.pageKeys;
        const QString pdf = out.filePath(QString::fromLatin1(action) + ".pdf");
        ASSERT_TRUE(PrintThroughPreview([&] { list->ActionDxImprimir->trigger(); }, pdf).exported) << action;
        CheckPrintout(QString::fromLatin1(action), pdf, expected, 6.35);
        list->parentWidget()->close();
    }

    // The notepad and the note editor print the document through the print dialog, here
    // answered with a PDF file, without the red underlines the spell checker draws on screen.
    const PrinterLookup printers = SetPrinterLookup([] { return true; });
    QString printedTo;
    const PrintDialogResponder previousDialog = SetPrintDialogResponder([&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printedTo);
        return true;
    });
    const QString note = QStringLiteral("Teambesprechung mit Größmann und Öztürk, Qwertzuiopx prüfen. ");
    // Pasted, as a person brings a longer text in.
    const auto write = [&](QTextEdit* editor, bool busy) {
        editor->setFocus();
        QStringList lines{note};
        for (int i = 0; busy && i < 150; ++i) lines << QStringLiteral("Zeile%1 ").arg(i) + note;
        QApplication::clipboard()->setText(lines.join(u'\n'));
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    };
    const auto expectedOf = [&](bool busy) {
        Expected expected{{"Teambesprechung", "Größmann", "Öztürk", "Qwertzuiopx"}, {}, false};
        for (int i = 0; busy && i < 150; ++i) expected.words << QStringLiteral("Zeile%1 ").arg(i);
        return expected;
    };
    // The underlines are on the screen: the spell checker knows German and marks the typo.
    const auto marked = [](QTextEdit* editor) {
        for (int wait = 0; wait < 50; ++wait) {
            if (RedPixels(editor->viewport()->grab().toImage()) > 0) return true;
            QTest::qWait(100);
        }
        return false;
    };
    for (const bool busy : {false, true}) {
        const QString period = busy ? QStringLiteral("busy ") : QStringLiteral("quiet ");
        main->Action("ActionNotas")->trigger();
        auto* notepad = main->findChild<TFormBrimNotesMain*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(notepad, nullptr);
        notepad->GetRichEdit()->clear();
        write(notepad->GetRichEdit(), busy);
        EXPECT_TRUE(marked(notepad->GetRichEdit())) << "the typo is underlined on screen";
        printedTo = out.filePath(period + "Notizblock.pdf");
        notepad->Commands().Action("dxBarButtonPrint")->trigger();
        CheckPrintout(period + "Notizblock", printedTo, expectedOf(busy), 6.35);
        for (const QImage& page : PageImages(printedTo)) EXPECT_EQ(RedPixels(page), 0) << period.toStdString() << "notepad";
        notepad->GetRichEdit()->document()->setModified(false);
        notepad->close();

        answer = mrNo;   // the note is not kept
        QTimer::singleShot(0, [&] {
            auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            write(editor->GetRichEdit(), busy);
            EXPECT_TRUE(marked(editor->GetRichEdit())) << "the typo is underlined on screen";
            printedTo = out.filePath(period + "Notiz.pdf");
            editor->Commands().Action("dxBarButtonPrint")->trigger();
            editor->reject();
        });
        main->Action("ActionAnotar")->trigger();
        answer = mrYes;
        CheckPrintout(period + "Notiz", printedTo, expectedOf(busy), 6.35);
        for (const QImage& page : PageImages(printedTo)) EXPECT_EQ(RedPixels(page), 0) << period.toStdString() << "note";
    }
    SetPrintDialogResponder(previousDialog);
    SetPrinterLookup(printers);
}


QStringList& QtWarnings() {
    static QStringList warnings;
    return warnings;
}

// "Drucken" where the system has no printer: every print command says so, offers the PDF
// and, when the user takes it, writes the printout there; nothing is drawn on no printer.
TEST_F(Printouts, WithoutAPrinterEveryPrintCommandOffersThePdf) {
    auto* agenda = OpenFromMain<TFormScheduler>("ActionListCalendario");
    ASSERT_NE(agenda, nullptr);
    AddQuietPeriod(*agenda);
    ShowPeriod(*agenda, QDate(2027, 1, 12), agenda->ActionVistaSemana);
    SetPrinterLookup([] { return false; });
    QtWarnings().clear();
    const QtMessageHandler previousHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        QtWarnings() << text;
    });
    struct NoPrinterCase {
        const char* name;
        std::function<void()> print;
        int answer;
        bool written;
    };
    const auto inPreview = [&](QAction* TBrimdxfmPreviewWdxBar::*button) {
        return [&, button] {
            EXPECT_TRUE(ClickInPreview([&] { agenda->ActionImprimir->trigger(); },
                                       [button](TBrimdxfmPreviewWdxBar& preview) { return preview.*button; }));
        };
    };
    const auto inNotepad = [&] {
        main->Action("ActionNotas")->trigger();
        auto* notepad = main->findChild<TFormBrimNotesMain*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(notepad, nullptr);
        notepad->GetRichEdit()->setPlainText("Teambesprechung mit Größmann");
        notepad->Commands().Action("dxBarButtonPrint")->trigger();
        notepad->GetRichEdit()->document()->setModified(false);
        notepad->close();
    };
    const auto inNoteEditor = [&] {
        QTimer::singleShot(0, [&] {
            auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            editor->GetRichEdit()->setPlainText("Teambesprechung mit Größmann");
            editor->Commands().Action("dxBarButtonPrint")->trigger();
            answer = mrNo;   // the note is not kept
            editor->reject();
        });
        main->Action("ActionAnotar")->trigger();
    };
    const NoPrinterCase cases[] = {
        {"Drucken", inPreview(&TBrimdxfmPreviewWdxBar::dxBarLargeButtonImprimir), mrYes, true},
        {"Druckoptionen", inPreview(&TBrimdxfmPreviewWdxBar::dxBarLargeButtonOpcionesImpresion), mrYes, true},
        {"Drucken, no PDF", inPreview(&TBrimdxfmPreviewWdxBar::dxBarLargeButtonImprimir), mrNo, false},
        {"notepad", inNotepad, mrYes, true},
        {"note editor", inNoteEditor, mrYes, true},
    };
    for (const NoPrinterCase& c : cases) {
        shown.clear();
        answer = c.answer;
        pdfAnswer = out.filePath(QString::fromLatin1(c.name) + ".pdf");
        c.print();
        EXPECT_EQ(shown.value(0), "Es ist kein Drucker verfügbar. Möchten Sie als PDF exportieren?") << c.name;
        EXPECT_EQ(QFileInfo::exists(pdfAnswer), c.written) << c.name;
        if (c.written) {
            EXPECT_TRUE(PopplerOutput({pdfAnswer, "-"}).contains("Teambesprechung")) << c.name;
        }
    }
    qInstallMessageHandler(previousHandler);
    EXPECT_FALSE(QtWarnings().join(u'\n').contains("Painter not active")) << QtWarnings().join(u'\n').toStdString();
}

// Fills the page set-up dialog as a person does: the paper, across, and the left margin.
void SetUpPage(QPageSetupDialog& dialog, const QString& paper, double leftMm) {
    auto* size = dialog.findChild<QComboBox*>("pageSizeCombo");
    ASSERT_NE(size, nullptr);
    size->setCurrentIndex(size->findText(paper, Qt::MatchStartsWith));
    auto* across = dialog.findChild<QRadioButton*>("landscape");
    ASSERT_NE(across, nullptr);
    across->click();
    auto* unit = dialog.findChild<QComboBox*>("unitCombo");
    if (unit) unit->setCurrentIndex(0);   // millimetres
    auto* left = dialog.findChild<QDoubleSpinBox*>("leftMargin");
    ASSERT_NE(left, nullptr);
    left->setValue(leftMm);
    dialog.accept();
}

// The page as the PDF has it, and where its leftmost word starts, in points.
struct PdfPage {
    double width = 0, height = 0, leftmost = 1e9;
};
PdfPage PageOf(const QString& pdf) {
    PdfPage page;
    const QString boxes = PopplerOutput({QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const auto size = QRegularExpression(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"")).match(boxes);
    page.width = size.captured(1).toDouble();
    page.height = size.captured(2).toDouble();
    for (auto m = QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\"")).globalMatch(boxes); m.hasNext();)
        page.leftmost = std::min(page.leftmost, m.next().captured(1).toDouble());
    return page;
}

// "Seite einrichten" in the preview: A4 across with a 30 mm left margin chosen for the
// week stays for the next week's printout and after a restart; the month, never set up,
// keeps the program's Letter across. The notepad's print dialog keeps its page the same way.
TEST_F(Printouts, ThePageSetUpChosenIsKeptForItsKindAcrossARestart) {
    constexpr double kPt = 72 / kMmPerInch;
    const auto printWeekOrMonth = [&](QAction* TFormScheduler::*view, const QString& pdf, bool setUp) {
        auto* agenda = OpenFromMain<TFormScheduler>("ActionListCalendario");
        ASSERT_NE(agenda, nullptr);
        if (events.empty()) AddQuietPeriod(*agenda);
        ShowPeriod(*agenda, QDate(2027, 1, 12), agenda->*view);
        bool designed = !setUp, exported = false;
        TBrimdxfmPreviewWdxBar::RegisterStyle();
        pdfAnswer = pdf;
        QTimer person;
        person.callOnTimeout([&] {
            if (auto* dialog = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget())) {
                SetUpPage(*dialog, "A4", 30);
                designed = true;
                return;
            }
            auto* preview = qobject_cast<TBrimdxfmPreviewWdxBar*>(QApplication::activeModalWidget());
            if (!preview) return;
            if (!designed) {
                designed = true;
                QTimer::singleShot(0, preview->dxBarLargeButtonDisenar, &QAction::trigger);
                return;
            }
            if (exported || QApplication::activeModalWidget() != preview) return;
            exported = true;
            preview->dxBarLargeButtonExportar->trigger();
            preview->reject();
        });
        person.start(10);
        agenda->ActionImprimir->trigger();
        person.stop();
        TBrimdxfmPreviewWdxBar::UnregisterStyle();
        EXPECT_TRUE(exported);
        agenda->parentWidget()->close();
    };
    const auto expectPage = [&](const QString& pdf, double width, double height, double leftMm, const char* what) {
        const PdfPage page = PageOf(pdf);
        EXPECT_NEAR(page.width, width, 1) << what;
        EXPECT_NEAR(page.height, height, 1) << what;
        EXPECT_GE(page.leftmost, leftMm * kPt - 1) << what;
        EXPECT_LT(page.leftmost, (leftMm + 3) * kPt) << what;
    };
    // The notepad's print dialog, set to A5 across: the page it offered is recorded.
    const PrinterLookup printers = SetPrinterLookup([] { return true; });
    QPageLayout offered;
    const PrintDialogResponder previousDialog = SetPrintDialogResponder([&](QPrinter& printer, QWidget*) {
        offered = printer.pageLayout();
        printer.setPageSize(QPageSize(QPageSize::A5));
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath("notiz.pdf"));
        return true;
    });
    const auto printNotepad = [&] {
        main->Action("ActionNotas")->trigger();
        auto* notepad = main->findChild<TFormBrimNotesMain*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(notepad, nullptr);
        notepad->Commands().Action("dxBarButtonPrint")->trigger();
        notepad->close();
    };
    printNotepad();
    EXPECT_NE(offered.pageSize().id(), QPageSize::A5) << "the program's own page the first time";

    printWeekOrMonth(&TFormScheduler::ActionVistaSemana, out.filePath("chosen.pdf"), true);
    expectPage(out.filePath("chosen.pdf"), 841.9, 595.3, 30, "as chosen");
    printWeekOrMonth(&TFormScheduler::ActionVistaSemana, out.filePath("again.pdf"), false);
    expectPage(out.filePath("again.pdf"), 841.9, 595.3, 30, "the next week's printout");

    StartInGerman();
    printWeekOrMonth(&TFormScheduler::ActionVistaSemana, out.filePath("restarted.pdf"), false);
    expectPage(out.filePath("restarted.pdf"), 841.9, 595.3, 30, "after a restart");
    printWeekOrMonth(&TFormScheduler::ActionVistaMes, out.filePath("month.pdf"), false);
    expectPage(out.filePath("month.pdf"), 792, 612, 12.7, "the month, never set up");
    printNotepad();
    EXPECT_EQ(offered.pageSize().id(), QPageSize::A5) << "the notepad's page after a restart";
    EXPECT_EQ(offered.orientation(), QPageLayout::Landscape);
    SetPrintDialogResponder(previousDialog);
    SetPrinterLookup(printers);
}
}  // namespace

// A PDF's text is the text typed, whatever the script: the fonts draw 西 and its radical ⻄,
// 月 and ⽉, a blank and a tab with one glyph each, and the text layer must name what was
// typed, characters beyond U+FFFF too. Each line goes into the agenda's week, a contact list and the notepad, and each PDF
// is read back by pdftotext and compared character by character.
TEST_F(Printouts, EveryPdfReadsBackAsTypedInEveryScript) {
    struct Script {
        const char* name;
        const char* typed;
    };
    const Script scripts[] = {
        {"Chinese", "西 长 见 马 民 黄 飞 车 风 页 贝 鱼 鸟 龙 齐 麦"},
        {"Japanese", "山田太郎 大阪 月日 お知らせ"},
        {"Korean", "한국어 안녕하세요 서울"},
        // Beyond U+FFFF: a face and a sun of the system's fonts, an ideograph of Extension B.
        {"emoji and Extension B", "Cita 😀 ☀ 𠀋 fin"},
    };
    auto* agenda = OpenFromMain<TFormScheduler>("ActionListCalendario");
    ASSERT_NE(agenda, nullptr);
    QDateTime start = At(2027, 1, 11, 9);
    for (const Script& s : scripts) {
        Add(*agenda, Timed(QString::fromUtf8(s.typed), start, 60));
        ASSERT_TRUE(main->Connection().execute(QStringLiteral("INSERT INTO CONTACTOS (Nombre) VALUES (?)"),
                                               {QString::fromUtf8(s.typed)}));
        start = start.addDays(1);
    }
    ShowPeriod(*agenda, QDate(2027, 1, 12), agenda->ActionVistaSemanaLaboral);
    const QString agendaPdf = out.filePath("agenda.pdf");
    ASSERT_TRUE(PrintThroughPreview([&] { agenda->ActionImprimir->trigger(); }, agendaPdf).exported);
    auto* contacts = OpenFromMain<TBrimDBFormList>("ActionListClientes");
    ASSERT_NE(contacts, nullptr);
    contacts->ActionRefrescar->trigger();
    contacts->FinishLoading();
    const QString listPdf = out.filePath("contactos.pdf");
    ASSERT_TRUE(PrintThroughPreview([&] { contacts->ActionDxImprimir->trigger(); }, listPdf).exported);
    // The notepad without a printer writes the PDF it offers.
    main->Action("ActionNotas")->trigger();
    auto* notepad = main->findChild<TFormBrimNotesMain*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(notepad, nullptr);
    QStringList lines;
    for (const Script& s : scripts) lines << QString::fromUtf8(s.typed);
    // Pasted: the keyboard types no ideographs.
    notepad->GetRichEdit()->setFocus();
    QApplication::clipboard()->setText(lines.join(u'\n'));
    QTest::keyClick(notepad->GetRichEdit(), Qt::Key_V, Qt::ControlModifier);
    SetPrinterLookup([] { return false; });
    answer = mrYes;
    pdfAnswer = out.filePath("notas.pdf");
    notepad->Commands().Action("dxBarButtonPrint")->trigger();
    notepad->GetRichEdit()->document()->setModified(false);
    notepad->close();
    for (const QString& pdf : {agendaPdf, listPdf, pdfAnswer}) {
        // As a reader's search and copy take it: the text layer in its order, a line the box
        // wrapped read on as one.
        const QString read = PopplerOutput({QStringLiteral("-raw"), pdf, QStringLiteral("-")}).simplified();
        for (const Script& s : scripts)
            EXPECT_TRUE(read.contains(QString::fromUtf8(s.typed)))
                << QFileInfo(pdf).fileName().toStdString() << ", " << s.name << ": " << s.typed << " not in\n"
                << read.toStdString();
    }
}
