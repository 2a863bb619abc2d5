// The list windows over the database files the build makes, opened from the ribbon as
// a person opens them, and as a modal picker.
#include "app/shell/BuiltInstallation.h"
#include "app/platform/data/FullDisk.h"
#include "masterdata/UnitBrimDBFormListActividades.h"
#include "masterdata/UnitBrimDBFormListPaises.h"
#include "platform/shell/ActionList.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "platform/grid/RowPace.h"
#include "platform/data/IniFile.h"
#include "platform/data/SqliteFunctions.h"
#include "platform/grid/PreviewStyles.h"
#include "shell/FileDialogs.h"
#include "records/GridOutput.h"
#include "platform/grid/GridTable.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QBuffer>
#include <QCollator>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStyleOptionHeader>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>
#include "app/QtPrinters.h"
#include "app/TypingAfterCommand.h"

namespace {

class ListWindow : public ::testing::Test, protected BuiltInstallation {
protected:
    // The list the ribbon command opened, as the active tab.
    TBrimDBFormList* Open(const char* command) {
        main->Action(command)->trigger();
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        return active ? qobject_cast<TBrimDBFormList*>(active->widget()) : nullptr;
    }
    // The countries list opened by its command, once every row is read and arranged: tens of
    // thousands of them take seconds from a slow disk.
    TBrimDBFormList* OpenReadCountries() {
        TBrimDBFormList* list = Open("ActionListPaises");
        const bool read = list && QTest::qWaitFor([list] {
            return list->QueryMaster->isFullyLoaded() && list->cxGrid1DBTableView1->Model()->IsArranged();
        }, 60000);
        return read ? list : nullptr;
    }
    int Count(const QString& sql) {
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        return db.scalar(sql).toInt();
    }
    // `count` countries more, their names in no order, enough to be filtered and sorted in steps.
    bool AddCountries(int count) {
        Connection db;
        const QString n = QString::number(count);
        return db.openSqliteFile(folder.dataFile("DB.mdb")) &&
               db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ") "
                          "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) "
                          "SELECT 'ES', printf('Z%05d', i), 'País ' || ((i * 7919) % " + n + ") FROM n");
    }
    QStringList WindowList() {
        auto* menu = main->findChild<QMenu*>("dxBarListWindows");
        emit menu->aboutToShow();
        QStringList entries;
        for (QAction* a : menu->actions()) entries << a->text();
        return entries;
    }
};

// A record form that closes as soon as it shows, without asking to save.
class GivingUpForm : public TBrimDBForm {
public:
    using TBrimDBForm::TBrimDBForm;
    void FormShow() override { QTimer::singleShot(0, this, &QDialog::reject); }
};

void GiveRecordForm(TBrimDBFormList& list) {
    list.ChildForm = new GivingUpForm(QStringLiteral("TestRecordForm"), &list);
    list.ChildForm->OnCloseQuery = [](bool&) {};
    list.ActionList1->UpdateActions();
}

QString Cell(const TBrimDBFormList& list, int row, const char* field) {
    GridView* grid = list.cxGrid1DBTableView1;
    return grid->model()->index(row, grid->ColumnOfField(field)).data().toString();
}

// A click in the middle of a column's header, as the user sorts by that column.
void ClickHeader(GridView& grid, int column) {
    QHeaderView* header = grid.horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
}

TEST_F(ListWindow, TheHeaderTakesItsPictureColoursAndFontFromTheSettings) {
    QImage logo(48, 30, QImage::Format_RGB32);
    logo.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    logo.save(&buffer, "PNG");
    folder.setConfiguration("ImagenCabecera", png);
    folder.setConfiguration("ColorCabeceraA", 0x0000FF);   // red, stored as BGR
    folder.setConfiguration("ColorCabeceraB", 0xFF0000);   // blue
    folder.setConfiguration("FuenteCabeceraName", "DejaVu Serif");
    folder.setConfiguration("FuenteCabeceraSize", 14);
    folder.setConfiguration("FuenteCabeceraBold", 0);
    folder.setConfiguration("FuenteCabeceraLeft", 70);
    folder.setConfiguration("FuenteCabeceraTop", 12);
    folder.setConfiguration("FuenteCabeceraColor", 0x00FF00);
    folder.setConfiguration("ImagenFondoHeight", 60);
    // A skin colours its labels; the title still shows in the colour of the settings.
    folder.addSkin("Oscuro", "QLabel { color: #e6e6e6; }");
    folder.setConfiguration("Apariencia", "Oscuro");
    Start("Español");
    TBrimDBFormList* list = Open("ActionListActividades");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->LabelInfo->text(), "Actividades");
    const QImage title = list->LabelInfo->grab().toImage();
    int green = 0, skinned = 0;
    for (int y = 0; y < title.height(); ++y)
        for (int x = 0; x < title.width(); ++x) {
            const QColor c = title.pixelColor(x, y);
            green += c == QColor(0, 255, 0);
            skinned += c == QColor(0xe6, 0xe6, 0xe6);
        }
    EXPECT_GT(green, 50);
    EXPECT_EQ(skinned, 0);
    EXPECT_EQ(list->LabelInfo->font().family(), "DejaVu Serif");
    EXPECT_EQ(list->LabelInfo->font().pointSize(), 14);
    EXPECT_FALSE(list->LabelInfo->font().bold());
    EXPECT_EQ(list->LabelInfo->pos(), QPoint(70, 12));
    EXPECT_EQ(list->LabelInfo->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(list->PanelCabeceras->height(), 60);
    EXPECT_EQ(list->ImageLogo->pixmap().size(), QSize(48, 30));
    const QImage gradient = list->ImageFondo->pixmap().toImage();
    EXPECT_EQ(gradient.pixelColor(0, 0), QColor(255, 0, 0));
    const QColor right = gradient.pixelColor(gradient.width() - 1, 0);
    EXPECT_LT(right.red(), 4);
    EXPECT_GT(right.blue(), 250);
}

TEST_F(ListWindow, WithoutVerTodosItOpensEmptyAndRefreshShowsEveryRow) {
    folder.setConfiguration("VerTodos", 0);
    Start("Español");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->QueryMaster->sql(), "SELECT * FROM PAISES WHERE PAISES.ID_PAISES = NULL ");
    EXPECT_EQ(list->cxGrid1DBTableView1->model()->rowCount(), 0);
    EXPECT_FALSE(list->ActionSeleccionar->isEnabled()) << "a tab picks nothing";

    folder.messages.clear();
    list->ActionConsultarRegistros->trigger();
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].text, "Está visualizando 0 filas.");
    EXPECT_EQ(folder.messages[0].kind, MsgKind::Information);

    list->ActionRefrescar->trigger();
    list->FinishLoading();
    const int countries = Count("SELECT COUNT(*) FROM PAISES");
    ASSERT_GT(countries, 100);
    EXPECT_EQ(list->cxGrid1DBTableView1->model()->rowCount(), countries);
    EXPECT_EQ(list->QueryMaster->sql(), "SELECT * FROM PAISES");
    list->ActionConsultarRegistros->trigger();
    EXPECT_EQ(folder.messages.back().text, QString("Está visualizando %1 filas.").arg(countries));

    // The designed columns: code sorted ascending, then the name; language and nationality hidden.
    GridView* grid = list->cxGrid1DBTableView1;
    EXPECT_EQ(Cell(*list, 0, "ID_PAISES"), "AD");
    EXPECT_TRUE(grid->isColumnHidden(grid->ColumnOfField("ID_IDIOMAS")));
    EXPECT_TRUE(grid->isColumnHidden(grid->ColumnOfField("Nacionalidad")));
    EXPECT_EQ(grid->model()->headerData(grid->ColumnOfField("ID_PAISES"), Qt::Horizontal).toString(), "Código");

    // The record commands act through the record form the list owns; without one the
    // list offers none, rather than buttons that do nothing.
    ASSERT_NE(list->ChildForm, nullptr);
    list->ActionList1->UpdateActions();
    for (QAction* command : {list->DataSetInsert1, list->DataSetEdit1, list->DataSetDelete1, list->DataSetCopy})
        EXPECT_TRUE(command->isEnabled()) << command->objectName().toStdString();
    delete list->ChildForm.data();
    list->ActionList1->UpdateActions();
    for (QAction* command : {list->DataSetInsert1, list->DataSetEdit1, list->DataSetDelete1, list->DataSetCopy})
        EXPECT_FALSE(command->isEnabled()) << command->objectName().toStdString();
    EXPECT_TRUE(list->ActionDxImprimir->isEnabled());
}

TEST_F(ListWindow, SortingTheColumnChooserAndBestFit) {
    Start("Español");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    GridView* grid = list->cxGrid1DBTableView1;
    ASSERT_GT(grid->model()->rowCount(), 0) << "VerTodos is on in a new database";

    // A click on the name's header sorts by it; a second one reverses the order.
    const int nombre = grid->ColumnOfField("Nombre");
    const QRect header = QRect(grid->horizontalHeader()->sectionViewportPosition(nombre), 0,
                               grid->horizontalHeader()->sectionSize(nombre), grid->horizontalHeader()->height());
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_EQ(Cell(*list, 0, "Nombre"), "Afganistán") << "sorted by the locale: Á among the A";
    QStringList sorted;
    for (int row = 0; row < grid->model()->rowCount(); ++row) sorted << Cell(*list, row, "Nombre");
    for (const auto& [first, second] : {std::pair{"Bélgica", "Bután"}, std::pair{"Irlanda", "Islandia"}})
        EXPECT_LT(sorted.indexOf(QString::fromUtf8(first)), sorted.indexOf(QString::fromUtf8(second))) << first;
    EXPECT_EQ(grid->FocusedRow(), 0) << "the top row is focused after sorting";
    EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), "Afganistán");
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_EQ(Cell(*list, 0, "Nombre"), "Zimbabue");

    // The column chooser brings back a hidden column; the user hides the name.
    grid->SetColumnChooser([](GridView& g) {
        g.SetColumnVisible("Nacionalidad", true);
        g.SetColumnVisible("Nombre", false);
    });
    list->ActionPersonalizar->trigger();
    EXPECT_FALSE(grid->isColumnHidden(grid->ColumnOfField("Nacionalidad")));
    EXPECT_TRUE(grid->isColumnHidden(nombre));

    // Best fit: the code column shrinks to its two letters and its caption.
    const int code = grid->ColumnOfField("ID_PAISES");
    grid->horizontalHeader()->resizeSection(code, 400);
    list->ActionAjustarGrid->trigger();
    EXPECT_LT(grid->columnWidth(code), 400);
    EXPECT_GE(grid->columnWidth(code), grid->fontMetrics().horizontalAdvance("Código"));

    // Closing stores the layout; another window's section in layout.ini stays.
    IniFile before;
    before.writeString("BrimDBFormListOtra.cxGrid1DBTableView1", "Nombre.Width", "77");
    QString error;
    ASSERT_TRUE(before.saveToFile(folder.dataFile("layout.ini"), error));
    main->ActionCerrarVentanasExecute();
    IniFile after;
    ASSERT_TRUE(after.loadFromFile(folder.dataFile("layout.ini")));
    EXPECT_EQ(after.readString("BrimDBFormListOtra.cxGrid1DBTableView1", "Nombre.Width"), "77");
    EXPECT_EQ(after.readString("BrimDBFormListPaises.cxGrid1DBTableView1", "Nombre.Visible"), "0");
    EXPECT_EQ(after.readString("BrimDBFormListPaises.cxGrid1DBTableView1", "Nombre.Sort"), "Desc");

    TBrimDBFormList* reopened = Open("ActionListPaises");
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(reopened->cxGrid1DBTableView1->isColumnHidden(nombre));
    EXPECT_FALSE(reopened->cxGrid1DBTableView1->isColumnHidden(reopened->cxGrid1DBTableView1->ColumnOfField("Nacionalidad")));
    EXPECT_EQ(Cell(*reopened, 0, "Nombre"), "Zimbabue");
}

// Closing a list on a full disk leaves layout.ini as it was, with every other window's
// layouts in it, and says why.
TEST_F(ListWindow, ClosingOnAFullDiskKeepsTheLayoutFile) {
    Start("Español");
    IniFile before;
    before.writeString("BrimDBFormListOtra.cxGrid1DBTableView1", "Nombre.Width", "77");
    QString error;
    ASSERT_TRUE(before.saveToFile(folder.dataFile("layout.ini"), error));
    ASSERT_NE(Open("ActionListPaises"), nullptr);
    folder.messages.clear();
    {
        FullDisk disk(100);
        main->ActionCerrarVentanasExecute();
        EXPECT_GT(disk.calls, 0);
    }
    EXPECT_TRUE(main->MdiArea()->subWindowList().isEmpty());
    QFile kept(folder.dataFile("layout.ini"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before.toBytes());
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_TRUE(folder.messages[0].text.startsWith("No se puede escribir el archivo.")) << folder.messages[0].text.toStdString();
    EXPECT_FALSE(folder.messages[0].text.contains("No space left on device")) << folder.messages[0].text.toStdString();
    EXPECT_EQ(folder.messages[0].details, folder.dataFile("layout.ini") + ": No space left on device");
}

// A list closed as it was opened writes nothing: its layout is in the file already.
TEST_F(ListWindow, ClosingAnUnchangedListLeavesTheLayoutFileAlone) {
    Start("Español");
    ASSERT_NE(Open("ActionListPaises"), nullptr);
    main->ActionCerrarVentanasExecute();
    QFile written(folder.dataFile("layout.ini"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray before = written.readAll();
    written.close();
    ASSERT_NE(Open("ActionListPaises"), nullptr);
    folder.messages.clear();
    {
        FullDisk disk(0);
        main->ActionCerrarVentanasExecute();
        EXPECT_EQ(disk.calls, 0);
    }
    EXPECT_TRUE(main->MdiArea()->subWindowList().isEmpty());
    EXPECT_TRUE(folder.messages.empty());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), before);
}

TEST_F(ListWindow, TheActivitiesListShowsTheRowsOfTheCurrentLanguage) {
    Start("English");
    TBrimDBFormList* list = Open("ActionListActividades");
    ASSERT_NE(list, nullptr);
    const int english = Count("SELECT COUNT(*) FROM ACTIVIDADES WHERE ID_IDIOMAS = 'EN'");
    ASSERT_GT(english, 0);
    EXPECT_LT(english, Count("SELECT COUNT(*) FROM ACTIVIDADES"));
    EXPECT_EQ(list->cxGrid1DBTableView1->model()->rowCount(), english);
    EXPECT_EQ(list->windowTitle(), "Activities");
    GridView* grid = list->cxGrid1DBTableView1;
    const QModelIndex colour = grid->model()->index(0, grid->ColumnOfField("Color"));
    EXPECT_TRUE(colour.data(Qt::DecorationRole).canConvert<QColor>()) << "the colour is drawn as a box";
    EXPECT_TRUE(colour.data(Qt::DisplayRole).toString().isEmpty());
}

TEST_F(ListWindow, TheCountriesCommandBringsAnOpenListToTheFront) {
    for (const char* language : {"Español", "English"}) {
        Start(language);
        TBrimDBFormList* countries = Open("ActionListPaises");
        ASSERT_NE(countries, nullptr) << language;
        TBrimDBFormList* activities = Open("ActionListActividades");
        ASSERT_NE(activities, nullptr);
        EXPECT_EQ(Open("ActionListPaises"), countries) << language;
        EXPECT_EQ(main->MdiArea()->subWindowList().size(), 2) << language;
        EXPECT_EQ(countries->windowTitle(), QString(language) == "English" ? "Countries" : "Paises");
        EXPECT_EQ(countries->LabelInfo->text(), QString(language) == "English" ? "Countries" : "Países");
        EXPECT_GE(countries->LabelInfo->width(), countries->LabelInfo->sizeHint().width())
            << language << ": the translated title is cut";
        main->ActionCerrarVentanasExecute();
    }
}

TEST_F(ListWindow, TheWindowListEntryComesAndGoesWithTheWindow) {
    Start("Español");
    EXPECT_TRUE(WindowList().isEmpty());
    TBrimDBFormList* countries = Open("ActionListPaises");
    Open("ActionListActividades");
    EXPECT_EQ(WindowList(), QStringList({"Paises", "Actividades"}));
    countries->reject();   // Esc
    QApplication::processEvents();
    EXPECT_EQ(WindowList(), QStringList({"Actividades"}));
    EXPECT_EQ(main->MdiArea()->subWindowList().size(), 1);
}

TEST_F(ListWindow, OnlyTheActiveListAnswersItsShortcuts) {
    Start("Español");
    // Insert is offered by a list with a record form; each gets one that gives up at once.
    TBrimDBFormList* countries = Open("ActionListPaises");
    GiveRecordForm(*countries);
    TBrimDBFormList* activities = Open("ActionListActividades");
    GiveRecordForm(*activities);
    ASSERT_TRUE(countries && activities);
    EXPECT_TRUE(activities->DataSetInsert1->isEnabled());
    int inserts[2] = {0, 0};
    TBrimDBFormList* lists[2] = {countries, activities};
    for (int i = 0; i < 2; ++i)
        QObject::connect(lists[i]->DataSetInsert1, &QAction::triggered, [&inserts, i] { ++inserts[i]; });
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(activities->parentWidget()));
    EXPECT_TRUE(countries->ActionList1->Suspended());
    EXPECT_FALSE(activities->ActionList1->Suspended());
    activities->cxGrid1DBTableView1->setFocus();
    QTest::keyClick(activities->cxGrid1DBTableView1, Qt::Key_Insert);
    EXPECT_EQ(inserts[0], 0);
    EXPECT_EQ(inserts[1], 1);

    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(countries->parentWidget()));
    // The record form that gave up hands the activation back to the main window, as the
    // window system does before the user's next key.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == main.get(); }));
    countries->cxGrid1DBTableView1->setFocus();
    QTest::keyClick(countries->cxGrid1DBTableView1, Qt::Key_Insert);
    EXPECT_EQ(inserts[0], 1);
    EXPECT_EQ(inserts[1], 1);
    EXPECT_TRUE(countries->DataSetInsert1->isEnabled()) << "activation gives back the state it had";
}

// First, prior, next and last move the focused row, and are enabled only where they can move.
TEST_F(ListWindow, TheNavigationCommandsMoveTheFocusAndFollowIt) {
    folder.setConfiguration("VerTodos", 0);
    Start("Español");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    QAction* moves[] = {list->cxGridFirst, list->cxGridPrior, list->cxGridNext, list->cxGridLast};
    const auto enabled = [&] {
        QString state;
        for (QAction* a : moves) state += a->isEnabled() ? '1' : '0';
        return state;
    };
    EXPECT_EQ(enabled(), "0000") << "no rows";
    list->ActionRefrescar->trigger();
    list->FinishLoading();
    GridView* grid = list->cxGrid1DBTableView1;
    const int last = grid->model()->rowCount() - 1;
    struct Step { QAction* TBrimDBFormList::*command; int row; const char* enabled; };
    const Step steps[] = {
        {&TBrimDBFormList::cxGridNext, 1, "1111"},
        {&TBrimDBFormList::cxGridLast, last, "1100"},
        {&TBrimDBFormList::cxGridPrior, last - 1, "1111"},
        {&TBrimDBFormList::cxGridFirst, 0, "0011"},
    };
    EXPECT_EQ(grid->FocusedRow(), 0);
    EXPECT_EQ(enabled(), "0011");
    for (const Step& step : steps) {
        QAction* command = list->*step.command;
        command->trigger();
        EXPECT_EQ(grid->FocusedRow(), step.row) << command->objectName().toStdString();
        EXPECT_EQ(list->QueryMaster->value("ID_PAISES").toString(), Cell(*list, step.row, "ID_PAISES"));
        EXPECT_EQ(enabled(), step.enabled) << command->objectName().toStdString();
    }
}

// A list reopened with its filter remembered gets the filter's rows while the rest are
// still being read: the commands that move along them follow those rows too.
TEST_F(ListWindow, TheNavigationCommandsFollowTheRowsAFilterKeepsWhileTheyCome) {
    ASSERT_TRUE(AddCountries(60000));
    Start("Español");
    TBrimDBFormList* list = OpenReadCountries();
    ASSERT_NE(list, nullptr);
    // The newest first, as the contacts list shows them.
    const int code = list->cxGrid1DBTableView1->ColumnOfField("ID_PAISES");
    for (int click = 0; click < 2; ++click) {
        ClickHeader(*list->cxGrid1DBTableView1, code);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->cxGrid1DBTableView1->Model()->IsArranged(); }, 60000));
    }
    QTest::keyClicks(list->cxGrid1FilterBox, QStringLiteral("s 1234"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->cxGrid1DBTableView1->Model()->IsArranged(); }, 60000));
    main->ActionCerrarVentanasExecute();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    GridView* grid = list->cxGrid1DBTableView1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->QueryMaster->isFullyLoaded() && grid->Model()->IsArranged(); }, 60000));
    QCoreApplication::processEvents();
    ASSERT_EQ(list->cxGrid1FilterBox->text(), "s 1234");
    ASSERT_GT(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->FocusedRow(), 0);
    EXPECT_FALSE(list->cxGridFirst->isEnabled());
    EXPECT_FALSE(list->cxGridPrior->isEnabled());
    EXPECT_TRUE(list->cxGridNext->isEnabled());
    EXPECT_TRUE(list->cxGridLast->isEnabled());
}

// The filter bar looks in the shown columns only, and a restored layout brings its text back.
TEST_F(ListWindow, TheFilterBarKeepsTheRowsWhoseShownColumnsHoldTheText) {
    Start("Español");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    GridView* grid = list->cxGrid1DBTableView1;
    const int all = grid->model()->rowCount();
    ASSERT_GT(all, 100);
    struct Case { const char* text; int rows; };
    const Case cases[] = {
        {"ESPAÑA", 1},        // any case
        {"zzz", 0},
        // every row's hidden language is "ES": only the code and the name are looked in
        {"ES", Count("SELECT COUNT(*) FROM PAISES WHERE Nombre LIKE '%es%' OR ID_PAISES LIKE '%es%'")},
        {"", all},
    };
    for (const Case& c : cases) {
        QTest::keyClick(list->cxGrid1FilterBox, Qt::Key_A, Qt::ControlModifier);
        if (*c.text) QTest::keyClicks(list->cxGrid1FilterBox, QString::fromUtf8(c.text));
        else list->cxGrid1FilterBox->clear();
        EXPECT_EQ(grid->model()->rowCount(), c.rows) << c.text;
    }
    list->cxGrid1FilterBox->setText("Andorra");
    main->ActionCerrarVentanasExecute();
    TBrimDBFormList* reopened = Open("ActionListPaises");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->cxGrid1FilterBox->text(), "Andorra");
    EXPECT_EQ(reopened->cxGrid1DBTableView1->model()->rowCount(), 1);
}

// Over many rows a filter or a sort goes on in steps between the user's keys and clicks.
// One given while an earlier one is unfinished replaces it: the rows shown are those of
// the last, as a list arranged at once shows them, and the highlighted row is the record
// the dataset stands on. A key posted as the window system posts it, while a filter is
// under way, is in the box before the filter ends.
TEST_F(ListWindow, AFilterOrSortGivenMidWayShowsTheLastOnesRowsAndRecord) {
    ASSERT_TRUE(AddCountries(6000));
    Start("Español");
    TBrimDBFormList* list = OpenReadCountries();
    ASSERT_NE(list, nullptr);
    GridView* grid = list->cxGrid1DBTableView1;
    QLineEdit* box = list->cxGrid1FilterBox;
    const int nombre = grid->ColumnOfField("Nombre");
    const auto clickNombre = [&] { ClickHeader(*grid, nombre); };
    // A step of a pass or two, as the event loop gives them between a user's keys.
    const auto aMomentLater = [&] {
        QCoreApplication::processEvents();
        ASSERT_FALSE(grid->Model()->IsArranged()) << "the rows are few enough to be arranged in one step";
    };
    // Typed without the accent, as the filter finds "País" either way.
    const auto type = [&](const char* text) { QTest::keyClicks(box, QString::fromLatin1(text)); };

    struct Case {
        const char* what;
        std::function<void()> give;   // the user's keys and clicks, a moment apart
        const char* stillCurrent;     // the record clicked before that stays current, if any
    };
    const Case cases[] = {
        {"a longer text while the shorter one is filtered", [&] { type("Pais 1"); aMomentLater(); type("23"); }, "País 123"},
        {"a text grown after the shorter one's rows showed, then again while it is filtered", [&] {
             type("Pais");
             ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Model()->IsArranged(); }, 30000));
             type(" 1");
             aMomentLater();
             type("23");
         }, "País 123"},
        {"another text in place of one being filtered", [&] {
             type("Pais 5");
             aMomentLater();
             QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
             type("Pais 12");
         }, "País 123"},
        {"a text erased while it is filtered", [&] {
             type("Pais 4");
             aMomentLater();
             QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(box, Qt::Key_Backspace);
         }, "País 123"},
        // The filter hides the record clicked: the new order starts at its top.
        {"a sort while a filter is under way", [&] { type("Pais 2"); aMomentLater(); clickNombre(); }, nullptr},
        {"a sort turned while it is under way", [&] { clickNombre(); aMomentLater(); clickNombre(); }, "País 123"},
        {"a filter while a sort is under way", [&] { clickNombre(); aMomentLater(); type("Pais 12"); }, "País 123"},
    };
    const int rowsAtOnce = DatasetModel::RowsAtOnce();
    const int stepMs = RowPace::StepMs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box->clear();
        grid->sortByColumn(grid->ColumnOfField("ID_PAISES"), Qt::AscendingOrder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Model()->IsArranged(); }));
        ASSERT_TRUE(list->QueryMaster->locate("Nombre", "País 123"));
        const int clicked = grid->FocusedRow();
        ASSERT_GE(clicked, 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(clicked, nombre)).center());
        DatasetModel::RowsAtOnce() = 100;
        RowPace::StepMs() = 0;   // one small piece a step
        c.give();
        if (::testing::Test::HasFatalFailure()) break;
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Model()->IsArranged(); }, 30000));
        DatasetModel::RowsAtOnce() = rowsAtOnce;
        RowPace::StepMs() = stepMs;

        DatasetModel atOnce;
        std::vector<int> shown;
        for (int column = 0; column < grid->model()->columnCount(); ++column)
            if (!grid->isColumnHidden(column)) shown.push_back(column);
        atOnce.SetDataset(list->QueryMaster);
        atOnce.SetFilterColumns(shown);
        atOnce.SetFilterText(box->text());
        atOnce.sort(grid->Model()->SortColumn(), grid->Model()->SortOrder());
        ASSERT_TRUE(atOnce.IsArranged());
        ASSERT_EQ(grid->model()->rowCount(), atOnce.rowCount());
        for (int row = 0; row < atOnce.rowCount(); ++row)
            ASSERT_EQ(grid->Model()->RecNoOfRow(row), atOnce.RecNoOfRow(row)) << row;

        const int row = grid->FocusedRow();
        ASSERT_GE(row, 0) << "a row is highlighted";
        EXPECT_EQ(grid->Model()->RecNoOfRow(row), list->QueryMaster->recNo());
        EXPECT_TRUE(grid->selectionModel()->isRowSelected(row, {}));
        EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(Cell(*list, row, "Nombre"), list->QueryMaster->value("Nombre").toString());
        if (c.stillCurrent) EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), c.stillCurrent);
        else EXPECT_EQ(row, 0) << "with the record hidden, the top row";
    }
    DatasetModel::RowsAtOnce() = rowsAtOnce;
    RowPace::StepMs() = stepMs;

    // A key the window system posts mid-filter: in the box, and filtering, before the filter ends.
    DatasetModel::RowsAtOnce() = 100;
    RowPace::StepMs() = 0;
    box->clear();
    type("Pais 3");
    QCoreApplication::processEvents();
    ASSERT_FALSE(grid->Model()->IsArranged());
    QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7")));
    QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyRelease, Qt::Key_7, Qt::NoModifier, QStringLiteral("7")));
    QCoreApplication::processEvents();
    EXPECT_EQ(box->text(), "Pais 37");
    EXPECT_FALSE(grid->Model()->IsArranged()) << "the key waited for the filter";
    EXPECT_EQ(grid->Model()->FilterText(), "Pais 37");
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Model()->IsArranged(); }, 30000));
    DatasetModel::RowsAtOnce() = rowsAtOnce;
    RowPace::StepMs() = stepMs;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        EXPECT_TRUE(Cell(*list, row, "Nombre").contains("País 37") || Cell(*list, row, "ID_PAISES").contains("País 37")) << row;
    EXPECT_EQ(grid->model()->rowCount(), Count("SELECT COUNT(*) FROM PAISES WHERE Nombre LIKE 'País 37%'"));
}

// A long list closed while its rows still come, and opened again at once: the closed one's
// rows are given back between the events while the new one reads, sorts and refreshes.
TEST_F(ListWindow, AListClosedWhileItsRowsComeOpensAgainWithItsRowsAndKeepsItsRecord) {
    ASSERT_TRUE(AddCountries(60000));
    Start("Español");
    main->resize(1440, 900);
    const int countries = Count("SELECT COUNT(*) FROM PAISES");
    QStringList stored;
    {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        QSqlQuery rows(db.database());
        ASSERT_TRUE(rows.exec("SELECT ID_IDIOMAS, ID_PAISES, Nombre FROM PAISES"));
        while (rows.next()) stored << rows.value(0).toString() + ' ' + rows.value(1).toString() + ' ' + rows.value(2).toString();
        stored.sort();
    }
    ClickBarCommand(*main, "ActionListPaises");
    auto* list = qobject_cast<TBrimDBFormList*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->QueryMaster->loadedRecordCount() > 20000; }));
    auto* tabs = main->MdiArea()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    QWidget* close = tabs->tabButton(tabs->currentIndex(), QTabBar::RightSide);
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(main->MdiArea()->subWindowList().isEmpty());

    ClickBarCommand(*main, "ActionListPaises");
    list = qobject_cast<TBrimDBFormList*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(list, nullptr);
    GridView* grid = list->cxGrid1DBTableView1;
    const int nombre = grid->ColumnOfField("Nombre");
    ClickHeader(*grid, nombre);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return list->QueryMaster->isFullyLoaded() && grid->Model()->SortColumn() == nombre && grid->Model()->IsArranged();
    }, 60000));
    // The rows in the order of their names, as the database holds them.
    const auto expectEveryRowInNameOrder = [&] {
        ASSERT_EQ(grid->model()->rowCount(), countries);
        const QCollator collator(collationLocale());
        QStringList shown;
        for (int row = 0; row < countries; ++row) {
            const QString name = Cell(*list, row, "Nombre");
            if (row > 0) {
                ASSERT_LE(collator.compare(Cell(*list, row - 1, "Nombre"), name), 0) << row;
            }
            shown << Cell(*list, row, "ID_IDIOMAS") + ' ' + Cell(*list, row, "ID_PAISES") + ' ' + name;
        }
        shown.sort();
        EXPECT_EQ(shown, stored);
    };
    expectEveryRowInNameOrder();
    if (::testing::Test::HasFatalFailure()) return;

    // The record the user clicks is the dataset's; "Refrescar" reads the rows again and finds
    // it again, the list and its dataset on it, highlighted.
    ASSERT_TRUE(list->QueryMaster->locate("Nombre", "País 123"));
    grid->scrollTo(grid->model()->index(grid->FocusedRow(), nombre));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(grid->FocusedRow(), nombre)).center());
    const auto expectOneCurrentRecord = [&](const QString& name) {
        const int row = grid->FocusedRow();
        ASSERT_GE(row, 0) << "a row is highlighted";
        EXPECT_TRUE(grid->selectionModel()->isRowSelected(row, {}));
        EXPECT_EQ(grid->Model()->RecNoOfRow(row), list->QueryMaster->recNo());
        EXPECT_EQ(Cell(*list, row, "Nombre"), name);
        EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), name);
    };
    expectOneCurrentRecord("País 123");
    ClickBarCommand(*list, "ActionRefrescar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->QueryMaster->isFullyLoaded() && grid->Model()->IsArranged(); }, 60000));
    expectEveryRowInNameOrder();
    expectOneCurrentRecord("País 123");
}

// A record form that notes the list's record as it shows, and closes.
class NotingForm : public TBrimDBForm {
public:
    NotingForm(TBrimDBFormList& list, QString& noted) : TBrimDBForm(QStringLiteral("TestRecordForm"), &list), list_(list), noted_(noted) {
        OnCloseQuery = [](bool&) {};
    }
    void FormShow() override {
        noted_ = list_.QueryMaster->value("Nombre").toString();
        QTimer::singleShot(0, this, &QDialog::reject);
    }

private:
    TBrimDBFormList& list_;
    QString& noted_;
};

// The countries remembered sorted by name, opened: the row the user clicks while the rest
// is still read stays the record highlighted, in view, and the one "Eliminar" opens, once
// every row is read and sorted, and through a refresh; Ctrl+End while the rows come ends on
// the last country once they are sorted.
TEST_F(ListWindow, TheRecordChosenWhileTheRowsComeStaysChosenThroughTheSortAndARefresh) {
    ASSERT_TRUE(AddCountries(60000));
    Start("Español");
    main->resize(1440, 900);
    {
        TBrimDBFormList* list = OpenReadCountries();
        ASSERT_NE(list, nullptr);
        ClickHeader(*list->cxGrid1DBTableView1, list->cxGrid1DBTableView1->ColumnOfField("Nombre"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->cxGrid1DBTableView1->Model()->IsArranged(); }, 60000));
        main->ActionCerrarVentanasExecute();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    QString opened;
    list->ChildForm = new NotingForm(*list, opened);
    GridView* grid = list->cxGrid1DBTableView1;
    const int nombre = grid->ColumnOfField("Nombre");
    const auto sortedWhole = [&] {
        return QTest::qWaitFor([&] {
            return list->QueryMaster->isFullyLoaded() && grid->Model()->IsArranged() && grid->Model()->ShownSort().first == nombre;
        }, 60000);
    };
    const auto expectChosen = [&](const QString& name) {
        const int row = grid->FocusedRow();
        ASSERT_GE(row, 0) << "a row is highlighted";
        EXPECT_EQ(Cell(*list, row, "Nombre"), name);
        EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), name);
        QCoreApplication::processEvents();
        EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex()).center())) << "in view";
        opened.clear();
        list->ActionList1->UpdateActions();
        ClickBarCommand(*list, "DataSetDelete1");
        EXPECT_EQ(opened, name) << "the record Eliminar opens";
    };

    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->model()->rowCount() > 2; }));
    ASSERT_FALSE(list->QueryMaster->isFullyLoaded()) << "the click comes while the rows are read";
    // The first rows shown are already the first of the remembered order, said by the header,
    // and stay where they are once every row is read and sorted.
    EXPECT_EQ(grid->Model()->ShownSort(), std::pair(nombre, Qt::AscendingOrder));
    const auto firstRows = [&] {
        QStringList names;
        for (int row = 0; row < 3; ++row) names << Cell(*list, row, "Nombre");
        return names;
    };
    const QStringList shownFirst = firstRows();
    const QString chosen = shownFirst[2];
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, nombre)).center());
    ASSERT_TRUE(sortedWhole());
    EXPECT_EQ(firstRows(), shownFirst);
    expectChosen(chosen);

    ClickBarCommand(*list, "ActionRefrescar");
    ASSERT_TRUE(sortedWhole());
    expectChosen(chosen);

    ClickBarCommand(*list, "ActionRefrescar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->model()->rowCount() > 0; }));
    ASSERT_FALSE(list->QueryMaster->isFullyLoaded()) << "the key comes while the rows are read";
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(sortedWhole());
    EXPECT_EQ(grid->FocusedRow(), grid->model()->rowCount() - 1);
    expectChosen(Cell(*list, grid->model()->rowCount() - 1, "Nombre"));
}

// Eliminar clicked at any moment while "Refrescar" reads a long list again opens the record
// the list stood on, the last one here, or is not offered until that record's row has come.
TEST_F(ListWindow, ACommandClickedWhileARefreshReadsActsOnTheChosenRecord) {
    {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
                               "INSERT INTO CONTACTOS (Nombre, Ciudad) SELECT 'Contacto ' || ((i * 7919) % 300000), 'Huesca' FROM n"));
    }
    Start("Español");
    main->resize(1440, 900);
    TBrimDBFormList* list = Open("ActionListClientes");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([list] {
        return list->QueryMaster->isFullyLoaded() && list->cxGrid1DBTableView1->Model()->IsArranged();
    }, 60000));
    GridView* grid = list->cxGrid1DBTableView1;
    ClickHeader(*grid, grid->ColumnOfField("Nombre"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Model()->IsArranged(); }, 60000));
    QString opened;
    list->ChildForm = new NotingForm(*list, opened);
    // The record the list moves to by itself, as after a record saved from its form.
    const QString chosen = Cell(*list, grid->model()->rowCount() - 1, "Nombre");
    ASSERT_TRUE(list->QueryMaster->locate("Nombre", chosen));
    ASSERT_EQ(grid->FocusedRow(), grid->model()->rowCount() - 1);

    auto* eliminar = list->findChild<QAction*>("DataSetDelete1");
    ASSERT_NE(eliminar, nullptr);
    ClickBarCommand(*list, "ActionRefrescar");
    QStringList openedWhileRead;
    // As the buttons stand at each turn of the event loop, without asking them again.
    for (bool first = true; !(list->QueryMaster->isFullyLoaded() && grid->Model()->IsArranged()); first = false) {
        if (!first) QTest::qWait(1);
        if (!eliminar->isEnabled()) continue;
        opened.clear();
        ClickBarCommand(*list, "DataSetDelete1");
        openedWhileRead << opened;
    }
    for (const QString& name : openedWhileRead) EXPECT_EQ(name, chosen);
    opened.clear();
    list->ActionList1->UpdateActions();
    ClickBarCommand(*list, "DataSetDelete1");
    EXPECT_EQ(opened, chosen);
}

// What the header's sort arrows look like to the user: each arrow a header draws, by its
// section, as the style is asked to draw it.
class ArrowWatch : public QProxyStyle {
public:
    std::function<void(int section, QStyleOptionHeader::SortIndicator arrow)> drawn;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
            element == PE_IndicatorHeaderArrow && header && drawn)
            drawn(header->section, header->sortIndicator);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// The event loop as the program runs it until `done` holds, asked at each turn: it waits
// when it has nothing to do, and so the window area, frozen while a command runs, draws
// as the user sees it.
bool RunUntil(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(0);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Calls `painted` as a widget starts each paint.
class PaintWatch : public QObject {
public:
    std::function<void()> painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && painted) painted();
        return false;
    }
};

// A list opened with the sort its layout remembers, over rows read in slices and sorted in
// many paced steps: every paint shows rows in that order, the first rows too, the header
// draws an arrow only over rows in its order, and once the rows are sorted it draws it.
TEST_F(ListWindow, ARememberedSortShowsItsArrowOnlyOverRowsInItsOrder) {
    ASSERT_TRUE(AddCountries(6000));
    Start("Español");
    {
        // The user sorts the countries by name and closes the list.
        TBrimDBFormList* list = OpenReadCountries();
        ASSERT_NE(list, nullptr);
        GridView* grid = list->cxGrid1DBTableView1;
        ClickHeader(*grid, grid->ColumnOfField("Nombre"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Model()->IsArranged(); }));
        main->ActionCerrarVentanasExecute();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const int rowsAtOnce = DatasetModel::RowsAtOnce();
    const int stepMs = RowPace::StepMs();
    const auto pacedAsBefore = qScopeGuard([&] {
        DatasetModel::RowsAtOnce() = rowsAtOnce;
        RowPace::StepMs() = stepMs;
    });
    DatasetModel::RowsAtOnce() = 100;
    RowPace::StepMs() = 0;   // one small piece a step
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    GridView* grid = list->cxGrid1DBTableView1;
    QHeaderView* header = grid->horizontalHeader();
    const int nombre = grid->ColumnOfField("Nombre");
    ASSERT_EQ(header->sortIndicatorSection(), nombre) << "the layout remembers the sort";

    ArrowWatch arrows;
    header->setStyle(&arrows);
    PaintWatch headerPaints, rowPaints;
    header->viewport()->installEventFilter(&headerPaints);
    grid->viewport()->installEventFilter(&rowPaints);
    const auto unwatched = qScopeGuard([&] {
        header->viewport()->removeEventFilter(&headerPaints);
        grid->viewport()->removeEventFilter(&rowPaints);
        header->setStyle(nullptr);
    });
    const QCollator collator(collationLocale());
    const auto inOrder = [&](int column, Qt::SortOrder order) {
        QString before;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const QString text = grid->model()->index(row, column).data().toString();
            const int compared = collator.compare(before, text);
            if (row > 0 && (order == Qt::AscendingOrder ? compared > 0 : compared < 0)) return false;
            before = text;
        }
        return true;
    };
    // The arrows of the header's last paint; the first arrow over rows in another order.
    std::vector<std::pair<int, QStyleOptionHeader::SortIndicator>> lastArrows;
    QString wrongArrow;
    headerPaints.painted = [&] { lastArrows.clear(); };
    arrows.drawn = [&](int section, QStyleOptionHeader::SortIndicator arrow) {
        lastArrows.emplace_back(section, arrow);
        // Qt's header points its arrow down for an ascending order.
        if (wrongArrow.isEmpty() &&
            !inOrder(section, arrow == QStyleOptionHeader::SortDown ? Qt::AscendingOrder : Qt::DescendingOrder))
            wrongArrow = QStringLiteral("an arrow over %1 with %2 rows in another order")
                             .arg(grid->FieldNameOf(section)).arg(grid->model()->rowCount());
    };
    // The rows painted while they are read and sorted, and those not in the name's order.
    int paintsUnderWay = 0;
    int unsortedRowPaints = 0;
    rowPaints.painted = [&] {
        paintsUnderWay += !(list->QueryMaster->isFullyLoaded() && grid->Model()->IsArranged());
        unsortedRowPaints += !inOrder(nombre, Qt::AscendingOrder);
    };

    // Between the steps of the reading and the sort, whenever the event loop may paint.
    ASSERT_TRUE(RunUntil([&] {
        header->viewport()->repaint();
        grid->viewport()->repaint();
        return list->QueryMaster->isFullyLoaded() && grid->Model()->IsArranged();
    }, 30000));
    EXPECT_GT(paintsUnderWay, 3) << "the rows were painted while they were read and sorted";
    EXPECT_EQ(unsortedRowPaints, 0) << "the first rows shown are already in the remembered order";
    EXPECT_EQ(wrongArrow, QString());
    ASSERT_TRUE(inOrder(nombre, Qt::AscendingOrder));
    const std::vector<std::pair<int, QStyleOptionHeader::SortIndicator>> sortedArrow{{nombre, QStyleOptionHeader::SortDown}};
    EXPECT_TRUE(RunUntil([&] { return lastArrows == sortedArrow; }, 1000)) << "the rows in the name's order show its arrow";
}

// A window that asks for cards shows the table's rows as cards, in the table's order,
// with the same focused record; its card rows are stored by field name.
TEST_F(ListWindow, TheCardViewShowsTheTablesRowsAndKeepsItsRows) {
    Start("Español");
    for (int round = 0; round < 2; ++round) {
        auto* list = new TBrimDBFormListPaises(main.get());
        GridCardView* cards = list->AddCardView({"ID_PAISES", "Nombre", "Nacionalidad"});
        if (round == 0) cards->SetRowVisible("Nacionalidad", false);   // the user hides a card row
        main->ShowListWindow("Paises", BrimDBFormListPaises, [list] { return list; });
        ASSERT_EQ(main->MdiArea()->activeSubWindow()->widget(), list);
        ASSERT_EQ(cards->ShownColumns().size(), 2u) << "round " << round;
        list->ShowCards(true);
        EXPECT_TRUE(list->CardsShown());
        EXPECT_FALSE(list->cxGrid1DBTableView1->isVisible());
        GridView* grid = list->cxGrid1DBTableView1;
        EXPECT_EQ(cards->model()->rowCount(), grid->model()->rowCount());
        QApplication::processEvents();
        const QRect first = cards->visualRect(cards->model()->index(0, 0));
        EXPECT_EQ(first.height(), 2 * (cards->fontMetrics().height() + 2) + 2 * GridCardView::kIndent);

        // The table's sort orders the cards; a card chosen is the table's focused record.
        grid->sortByColumn(grid->ColumnOfField("Nombre"), Qt::DescendingOrder);
        cards->setCurrentIndex(cards->model()->index(1, 0));
        EXPECT_EQ(grid->FocusedRow(), 1);
        EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), Cell(*list, 1, "Nombre"));
        // Nothing is typed into a list's cards: Down goes on to another card.
        QTest::keyClick(cards, Qt::Key_Down);
        EXPECT_GT(grid->FocusedRow(), 1);
        EXPECT_EQ(cards->FieldAt(first.topLeft() + QPoint(20, GridCardView::kIndent + 1)), "ID_PAISES");
        EXPECT_EQ(cards->FieldAt(first.topLeft() + QPoint(20, GridCardView::kIndent + cards->fontMetrics().height() + 4)),
                  "Nombre");
        list->ShowCards(false);
        EXPECT_TRUE(grid->isVisible());
        main->ActionCerrarVentanasExecute();
        QApplication::processEvents();
    }
    IniFile stored;
    ASSERT_TRUE(stored.loadFromFile(folder.dataFile("layout.ini")));
    EXPECT_EQ(stored.readString("BrimDBFormListPaises.cxGrid1DBCardsView", "Nacionalidad.Visible"), "0");
    EXPECT_EQ(stored.readString("BrimDBFormListPaises.cxGrid1DBCardsView", "Nombre.Index"), "1");
}

// A list shown modally picks the focused row on Enter or on a double click.
TEST_F(ListWindow, APickerReturnsTheRowOnEnterAndOnDoubleClick) {
    Start("Español");
    for (const char* way : {"Enter", "double click"}) {
        QPointer<TBrimDBFormList> picker = new TBrimDBFormListPaises(main.get());
        QString picked;
        QTimer person;   // acts once the window waits for input
        person.callOnTimeout([&] {
            if (QApplication::activeModalWidget() != picker) return;
            person.stop();
            QApplication::setActiveWindow(picker);
            GridView* grid = picker->cxGrid1DBTableView1;
            grid->FocusRow(2);
            if (QString(way) == "Enter") {
                grid->setFocus();
                QTest::keyClick(grid, Qt::Key_Return);
            } else {
                const QRect cell = grid->visualRect(grid->model()->index(3, grid->ColumnOfField("Nombre")));
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            }
            if (picker && picker->isVisible()) picker->reject();
        });
        person.start(5);
        const int result = picker->exec();
        ASSERT_TRUE(picker) << way;
        EXPECT_EQ(result, QDialog::Accepted) << way;
        picked = picker->QueryMaster->value("ID_PAISES").toString();
        EXPECT_EQ(picked, Cell(*picker, QString(way) == "Enter" ? 2 : 3, "ID_PAISES")) << way;
        delete picker.data();
    }
}

// The commands on "the focused row" follow the rows shown: a filter that hides every row
// leaves QueryMaster on a record the user no longer sees, and it must not be picked.
TEST_F(ListWindow, APickerWithEveryRowFilteredAwayReturnsNothing) {
    Start("Español");
    QPointer<TBrimDBFormList> picker = new TBrimDBFormListPaises(main.get());
    GiveRecordForm(*picker);
    bool choosingOff = false;
    QTimer person;
    person.callOnTimeout([&] {
        if (QApplication::activeModalWidget() != picker) return;
        person.stop();
        QApplication::setActiveWindow(picker);
        GridView* grid = picker->cxGrid1DBTableView1;
        grid->FocusRow(2);
        picker->cxGrid1FilterBox->setText("zzz");
        choosingOff = !picker->ActionSeleccionar->isEnabled() && !picker->DataSetEdit1->isEnabled() &&
                      !picker->DataSetDelete1->isEnabled() && !picker->DataSetCopy->isEnabled();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Return);
        picker->cxGrid1DBTableView1CellDblClick();
        picker->ActionSeleccionarExecute();
        if (picker && picker->isVisible()) picker->reject();
    });
    person.start(5);
    EXPECT_EQ(picker->exec(), QDialog::Rejected);
    EXPECT_TRUE(choosingOff);
    delete picker.data();

    // In a tab: no row shown, nothing to modify or delete; the rows back, the commands back.
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    GiveRecordForm(*list);
    list->cxGrid1FilterBox->setText("zzz");
    EXPECT_FALSE(list->DataSetEdit1->isEnabled());
    EXPECT_FALSE(list->DataSetDelete1->isEnabled());
    list->cxGrid1FilterBox->setText("Andorra");
    EXPECT_TRUE(list->DataSetEdit1->isEnabled());
    EXPECT_TRUE(list->DataSetDelete1->isEnabled());
}

// After a record operation only the commands with an update of their own change state:
// "Guardar" and "Cancelar" have nothing behind them and stay off.
TEST_F(ListWindow, ARecordOperationWakesNoCommandWithoutAnUpdate) {
    Start("Español");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    GiveRecordForm(*list);
    list->DataSetEdit1->trigger();   // the record form gives up at once
    for (QAction* idle : {list->DataSetCommit, list->DataSetRollback})
        EXPECT_FALSE(idle->isEnabled()) << idle->objectName().toStdString();
    EXPECT_TRUE(list->DataSetEdit1->isEnabled());
    EXPECT_TRUE(list->ActionRefrescar->isEnabled());
    EXPECT_TRUE(list->ActionBuscar->isEnabled());
}

// The hidden navigation group leaves one separator between printing and export.
TEST_F(ListWindow, NoTwoSeparatorsStandSideBySide) {
    Start("Español");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    const auto check = [](const QList<QAction*>& actions, const char* where) {
        bool separated = true;
        for (QAction* action : actions) {
            if (!action->isVisible()) continue;
            EXPECT_FALSE(separated && action->isSeparator()) << where << " before " << action->objectName().toStdString();
            separated = action->isSeparator();
        }
    };
    check(list->dxBarDockControl1->actions(), "toolbar");
    check(list->findChild<QMenu*>("dxBarPopupMenu1")->actions(), "menu");
}

// The filter matches what a cell shows: a colour box shows no number.
TEST_F(ListWindow, TheFilterPassesOverTheNumberBehindAColourBox) {
    Start("Español");
    TBrimDBFormList* list = Open("ActionListActividades");
    ASSERT_NE(list, nullptr);
    GridView* grid = list->cxGrid1DBTableView1;
    ASSERT_GT(grid->model()->rowCount(), 0);
    const QString stored = list->QueryMaster->value("Color").toString();
    ASSERT_FALSE(stored.isEmpty());
    const int shown = Count("SELECT COUNT(*) FROM ACTIVIDADES WHERE ID_IDIOMAS = 'ES' AND (Nombre LIKE '%" + stored +
                            "%' OR CAST(ID_ACTIVIDADES AS TEXT) LIKE '%" + stored + "%')");
    list->cxGrid1FilterBox->setText(stored);
    EXPECT_EQ(grid->model()->rowCount(), shown) << stored.toStdString();
}

// Export asks before it replaces a file, however the name was completed, and keeps it on No.
TEST_F(ListWindow, ExportAsksBeforeReplacingAFile) {
    Start("Español");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    const QString existing = folder.dataFile("informe.xls");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("guardado");
    }
    const FileDialogResponder previous = SetFileDialogResponder([&](const FileDialogRequest& request) {
        if (request.chosenFilter) *request.chosenFilter = request.filter.split(";;").value(0);
        return folder.dataFile("informe");   // the .xls filter completes the name
    });
    const auto contents = [&] {
        QFile file(existing);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    for (int answer : {int(mrNo), int(mrCancel), int(mrYes)}) {
        std::vector<MessageDlgRequest> asked;
        const MessageDlgResponder messages = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
            asked.push_back(request);
            return answer;
        });
        list->ActionExportarGrid->trigger();
        SetMessageDlgResponder(messages);
        ASSERT_EQ(asked.size(), 1u) << answer;
        EXPECT_EQ(asked[0].text, "El archivo " + QDir::toNativeSeparators(existing) + " ya existe. ¿Desea reemplazarlo?");
        EXPECT_EQ(asked[0].kind, MsgKind::Confirmation);
        if (answer == mrYes) EXPECT_TRUE(contents().startsWith("\xD0\xCF\x11\xE0"));
        else EXPECT_EQ(contents(), "guardado") << answer;
    }
    SetFileDialogResponder(previous);
}

// A grid too long for an Excel 97 sheet is refused in the user's language, and nothing
// is written.
TEST_F(ListWindow, AGridTooLongForAnXlsSheetIsRefusedInTheUsersLanguage) {
    const struct { const char* language; const char* message; } cases[] = {
        {"Español", "La rejilla tiene más filas o columnas de las que caben en una hoja de Excel 97 (65536 por 256)."},
        {"English", "The grid has more rows or columns than an Excel 97 sheet holds (65536 by 256)."},
    };
    GridTable tooLong;
    tooLong.columns = {{"N", FieldKind::Int}};
    tooLong.rows.resize(65536);
    for (const auto& c : cases) {
        Start(c.language);
        const FileDialogResponder previous = SetFileDialogResponder([&](const FileDialogRequest& request) {
            if (request.chosenFilter) *request.chosenFilter = request.filter.split(";;").value(0);
            return folder.dataFile("largo");
        });
        folder.messages.clear();
        ExportGridAsked(main.get(), [&tooLong] { return tooLong; });
        SetFileDialogResponder(previous);
        EXPECT_EQ(Messages(), QStringList{QString::fromUtf8(c.message)}) << c.language;
        EXPECT_FALSE(QFile::exists(folder.dataFile("largo.xls"))) << c.language;
    }
}

// Right after "Refrescar" a large table is still coming in slices: the last row (once the
// rest has come), the printed report and best fit take every row, not the ones read so far.
TEST_F(ListWindow, LastPrintAndBestFitCoverEveryRowOfALargeTable) {
    const QString longName = "Nombre larguísimo de un país que solo aparece en la última fila leída";
    {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                               "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) "
                               "SELECT 'ES', printf('Z%05d', i), 'País ' || i FROM n"));
        ASSERT_TRUE(db.execute("INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'ZZZZZZ', ?)",
                               {longName}));
    }
    const int total = Count("SELECT COUNT(*) FROM PAISES");
    folder.setConfiguration("VerTodos", 0);
    Start("Español");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    GridView* grid = list->cxGrid1DBTableView1;
    grid->Model()->sort(-1, Qt::AscendingOrder);   // in the table's order, so the rows come in slices

    list->ActionRefrescar->trigger();
    ASSERT_LT(grid->model()->rowCount(), total) << "still reading";
    list->cxGridLast->trigger();   // the last row as the rest comes, not the rest read at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->QueryMaster->isFullyLoaded() && grid->Model()->IsArranged(); }, 60000));
    EXPECT_EQ(grid->FocusedRow(), total - 1);
    EXPECT_EQ(list->QueryMaster->value("ID_PAISES").toString(), "ZZZZZZ");

    list->ActionRefrescar->trigger();
    int printed = 0;
    RegisterPreviewStyle("Prueba", [&](const PrintRequest&) {
        printed = grid->model()->rowCount();
    });
    list->ActionDxImprimir->trigger();
    UnregisterPreviewStyle("Prueba");
    EXPECT_EQ(printed, total);

    list->ActionRefrescar->trigger();
    const int nombre = grid->ColumnOfField("Nombre");
    grid->horizontalHeader()->resizeSection(nombre, 40);
    list->ActionAjustarGrid->trigger();
    EXPECT_GE(grid->columnWidth(nombre), grid->fontMetrics().horizontalAdvance(longName));
}

}  // namespace
