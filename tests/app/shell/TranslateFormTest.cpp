// Translation of a whole window: title, labels, buttons, group boxes, tabs, actions
// and grid headers, in English, German and Japanese; and the language switch itself.
#include "app/shell/StartFolder.h"

#include "shell/Language.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Dataset.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// A record window as the program builds them, with its texts in Spanish.
struct FixtureWindow : QWidget {
    // Holds one of each kind of text TranslateForm handles: the title, a group box title, a label
    // with a trailing colon, a tab, a push button, an action shown through a tool button, two grid
    // headers, and a check box whose text has no entry in the tables.
    FixtureWindow()
    {
        setWindowTitle("Ficha de contacto");
        auto* layout = new QVBoxLayout(this);
        group = new QGroupBox("Datos generales", this);
        auto* groupLayout = new QVBoxLayout(group);
        name = new QLabel("Nombre:", group);
        groupLayout->addWidget(name);
        layout->addWidget(group);
        tabs = new QTabWidget(this);
        tabs->addTab(new QWidget, "Notas");
        layout->addWidget(tabs);
        save = new QPushButton("Guardar", this);
        layout->addWidget(save);
        action = new QAction("Contactos", this);
        actionButton = new QToolButton(this);
        actionButton->setDefaultAction(action);
        layout->addWidget(actionButton);
        // The grid starts with no rows; the drawing test adds three.
        grid = new QTableWidget(0, 2, this);
        grid->setHorizontalHeaderLabels({"Fecha", "Nombre"});
        layout->addWidget(grid);
        unknown = new QCheckBox("Sin traducir:", this);
        layout->addWidget(unknown);
    }
    QGroupBox* group;
    QLabel* name;
    QTabWidget* tabs;
    QPushButton* save;
    QAction* action;
    QToolButton* actionButton;
    QTableWidget* grid;
    QCheckBox* unknown;
};

// Each test gets a start folder with default settings, and a data module and main window built on
// it; the main window must not have asked to quit while starting.
class TranslateFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_.writeSettings(folder_.defaultSettings());
        dataModule_ = std::make_unique<TDataModuleMain>();
        main_ = std::make_unique<TFormMain>(*dataModule_);
        ASSERT_FALSE(main_->TerminateRequested());
    }
    void TearDown() override
    {
        // The main window is built on *dataModule_, so it is destroyed first.
        main_.reset();
        dataModule_.reset();
        // Putting the default dialog texts back keeps a language set in one test from reaching
        // Qt's buttons in the next.
        SetCurrentDialogTexts(DialogTexts());
    }
    StartFolder folder_;
    std::unique_ptr<TDataModuleMain> dataModule_;
    std::unique_ptr<TFormMain> main_;
};

TEST_F(TranslateFormTest, TranslatesEveryTextOfTheWindow)
{
    struct Case {
        const char* language; const char* code; const char* title; const char* group; const char* label;
        const char* tab; const char* button; const char* action; const char* header;
    };
    // Each row holds the language name as the user picks it, the code SetLanguage must store, and
    // the expected texts; the second header, "Nombre", shares the label's word, so it is checked
    // against the label column.
    const Case cases[] = {
        {"English", "EN", "Contact card", "General data", "Name", "Notes", "Save", "Contacts", "Date"},
        {"Deutsch", "DE", "Kontaktkarte", "Allgemeine Daten", "Name", "Notizen", "Speichern", "Kontakte", "Datum"},
        {"日本語", "JP", "連絡先カード", "一般データ", "名前", "メモ", "保存", "連絡先", "日付"},
    };
    for (const auto& c : cases) {
        main_->SetLanguage(QString::fromUtf8(c.language));
        EXPECT_EQ(main_->LanguageCode, c.code);
        FixtureWindow window;
        main_->TranslateForm(&window);
        EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(window.group->title(), QString::fromUtf8(c.group));
        EXPECT_EQ(window.name->text(), QString::fromUtf8(c.label));   // found without its colon
        EXPECT_EQ(window.tabs->tabText(0), QString::fromUtf8(c.tab));
        EXPECT_EQ(window.save->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(window.action->text(), QString::fromUtf8(c.action));
        EXPECT_EQ(window.actionButton->text(), QString::fromUtf8(c.action));   // follows its action
        EXPECT_EQ(window.grid->horizontalHeaderItem(0)->text(), QString::fromUtf8(c.header));
        EXPECT_EQ(window.grid->horizontalHeaderItem(1)->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(window.unknown->text(), "Sin traducir");   // not in the table: colons removed
    }
}

// The focused record stands out in every grid a window holds, so the user sees which cell
// the copy command takes; other records are drawn as usual.
TEST_F(TranslateFormTest, GridsShowTheFocusedRecordAndItsFocusedCell)
{
    FixtureWindow window;
    window.grid->setRowCount(3);
    auto* elsewhere = new QLineEdit(&window);
    window.layout()->addWidget(elsewhere);
    main_->TranslateForm(&window);
    main_->TranslateForm(&window);   // as after the configuration window: nothing changes twice
    window.show();
    window.activateWindow();
    // Processing events lets the show and activation take effect, so the palette colours read
    // below are those of the active state.
    QApplication::processEvents();
    window.grid->setCurrentCell(1, 1);
    window.grid->setFocus();
    ASSERT_TRUE(window.grid->hasFocus());

    // Grabs the grid's viewport and reads one pixel: the cell's centre for its fill, or its
    // top-left corner for the frame around the focused cell.
    const auto at = [&window](int row, int column, bool corner = false) {
        const QRect cell = window.grid->visualRect(window.grid->model()->index(row, column));
        return window.grid->viewport()->grab().toImage().pixelColor(corner ? cell.topLeft() : cell.center());
    };
    QPalette palette = window.grid->palette();
    // With the focus in the grid, the focused cell is filled light blue, the rest of its row uses
    // the active highlight, and every other row keeps the base colour.
    const QColor lightBlue(205, 230, 247);
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor base = palette.color(QPalette::Base);

    EXPECT_EQ(at(1, 1), lightBlue);
    EXPECT_EQ(at(1, 0), highlight);
    EXPECT_EQ(at(0, 0), base);
    EXPECT_EQ(at(2, 1), base);

    // Without the focus the record stays in sight: in the button face where it stands out
    // from the rows, in a tone of the highlight where a skin's face is near the rows' colour.
    elsewhere->setFocus();
    ASSERT_FALSE(window.grid->hasFocus());
    // For each button face, the unfocused record must differ from the base in lightness by at
    // least 24; only with the grey face must it be exactly that face's colour.
    struct Face { const char* name; QColor button; bool shown; };
    const Face faces[] = {{"a face near white, as the light skins have", QColor("#eef3fa"), false},
                          {"a grey face", QColor("#c8c8c8"), true}};
    for (const Face& face : faces) {
        SCOPED_TRACE(face.name);
        palette.setColor(QPalette::Button, face.button);
        window.grid->setPalette(palette);
        window.grid->setCurrentCell(1, 1);
        const QColor record = at(1, 0);
        EXPECT_GE(std::abs(record.lightness() - base.lightness()), 24) << record.name().toStdString();
        if (face.shown) {
            EXPECT_EQ(record, face.button);
        }
        // The focused cell's centre takes the record colour like the rest of its row, while its
        // corner keeps the light-blue frame.
        EXPECT_EQ(at(1, 1), record);
        EXPECT_EQ(at(1, 1, true), lightBlue);   // the frame stays
        EXPECT_EQ(at(2, 1), base);
        // Moving the current cell to row 2 moves the drawing too: row 2 takes the record colour
        // and (1, 1) goes back to the base.
        window.grid->setCurrentCell(2, 0);   // the drawing follows the focused record
        EXPECT_EQ(at(2, 0), record);
        EXPECT_EQ(at(1, 1), base);
    }

    // A dark skin's light text would vanish on the light-blue cell: its text stays dark.
    window.setStyleSheet("QTableView { background: #1e1e1e; color: #e6e6e6; }");
    window.grid->setItem(2, 0, new QTableWidgetItem("Talleres Ruiz"));
    window.grid->setFocus();
    const QRect cell = window.grid->visualRect(window.grid->model()->index(2, 0));
    const QImage drawn = window.grid->viewport()->grab(cell).toImage();
    // Cell (2, 0) is current and the grid has the focus, so the cell is light blue, with a
    // lightness near 226; only dark text pixels can bring the darkest value under 100.
    int darkest = 255;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) darkest = std::min(darkest, drawn.pixelColor(x, y).lightness());
    EXPECT_LT(darkest, 100);
}

// Every colon goes, even one inside the text, so "Nombre: completo:" becomes "Nombre completo",
// which stays in Spanish; the second pass leaves "Save" and the title as the first pass set them.
TEST_F(TranslateFormTest, ASecondPassOnlyRemovesColons)
{
    main_->SetLanguage("English");
    FixtureWindow window;
    window.name->setText("Nombre: completo:");
    main_->TranslateForm(&window);
    EXPECT_EQ(window.name->text(), "Nombre completo");
    main_->TranslateForm(&window);
    EXPECT_EQ(window.save->text(), "Save");
    EXPECT_EQ(window.windowTitle(), "Contact card");
}

// An unknown name is stored as given while the code keeps its former value, yet texts stay as
// written in Spanish and Translate returns its input unchanged.
TEST_F(TranslateFormTest, AnUnknownLanguageFallsBackToSpanish)
{
    main_->SetLanguage("Deutsch");
    main_->SetLanguage("Klingon");
    EXPECT_EQ(main_->LanguageName, "Klingon");
    EXPECT_EQ(main_->LanguageCode, "DE");   // the former code stays
    FixtureWindow window;
    main_->TranslateForm(&window);
    EXPECT_EQ(window.save->text(), "Guardar");
    EXPECT_EQ(window.name->text(), "Nombre");
    EXPECT_EQ(dataModule_->Translate("Aceptar"), "Aceptar");
}

// SetLanguage also sets the dialog captions and the texts on Qt's standard buttons; '&' is
// stripped because it marks the buttons' shortcut letters.
TEST_F(TranslateFormTest, QtsButtonsAndTheMessageCaptionsFollowTheLanguage)
{
    main_->SetLanguage("Deutsch");
    EXPECT_EQ(CurrentDialogTexts().confirm, "Bestätigen");
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Ja");
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), "Nein");
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), "Abbrechen");

    // The name "中文" is stored as "Chinese" with the code "CN", yet the Ok button still reads "OK".
    main_->SetLanguage("中文");
    EXPECT_EQ(main_->LanguageName, "Chinese");
    EXPECT_EQ(main_->LanguageCode, "CN");
    QMessageBox english(QMessageBox::Information, "", "", QMessageBox::Ok);
    EXPECT_EQ(english.button(QMessageBox::Ok)->text().remove('&'), "OK");
}

// A button's integer "Tag" property chooses its glyph from cxImageListcxButtons; a button without
// a tag, with a negative tag, or with a tag equal to Count (one past the last glyph) gets no icon.
TEST_F(TranslateFormTest, AButtonsTagPicksItsGlyph)
{
    const auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    const ImageList& glyphs = dataModule_->cxImageListcxButtons;
    ASSERT_GE(glyphs.Count(), 2);
    ASSERT_FALSE(glyphs.Icon(0).isNull());
    // The two glyphs must differ so that the check on the cancel button can tell them apart.
    ASSERT_NE(image(glyphs.Icon(0)), image(glyphs.Icon(1)));   // accept and cancel look different

    FixtureWindow window;
    auto* cancel = new QPushButton("Cancelar", &window);
    cancel->setProperty("Tag", 1);
    auto* untagged = new QPushButton("Cerrar", &window);
    auto* negative = new QPushButton("Otro", &window);
    negative->setProperty("Tag", -1);
    auto* outside = new QPushButton("Más", &window);
    outside->setProperty("Tag", glyphs.Count());
    main_->TranslateForm(&window);
    EXPECT_EQ(image(cancel->icon()), image(glyphs.Icon(1)));
    EXPECT_TRUE(untagged->icon().isNull());
    EXPECT_TRUE(negative->icon().isNull());
    EXPECT_TRUE(outside->icon().isNull());
    EXPECT_TRUE(glyphs.Icon(-1).isNull());
}

}  // namespace

namespace {

// A contacts window as GetCurrentContactId sees it: it implements CurrentContactProvider and
// always answers "4711".
struct ContactsFixture : QWidget, CurrentContactProvider {
    QString CurrentContactId() const override { return "4711"; }
};

// The current contact comes from the active MDI subwindow: it is empty with no window open, and
// again once a window that is not a provider becomes active.
TEST_F(TranslateFormTest, TheCurrentContactComesFromTheActiveContactsList)
{
    EXPECT_EQ(GetCurrentContactId(), "");   // no window open
    QMdiArea* area = main_->MdiArea();
    main_->setEnabled(true);
    main_->show();
    QMdiSubWindow* contacts = area->addSubWindow(new ContactsFixture);
    contacts->show();
    area->setActiveSubWindow(contacts);
    EXPECT_EQ(GetCurrentContactId(), "4711");
    QMdiSubWindow* other = area->addSubWindow(new QWidget);   // the agenda, say
    other->show();
    area->setActiveSubWindow(other);
    EXPECT_EQ(GetCurrentContactId(), "");
}

TEST_F(TranslateFormTest, TheNativeLookLeavesTheEditorsToTheSystem)
{
    folder_.addSkin("Prueba", "QStatusBar { color: red; }\n/* editors */\nQLineEdit { color: blue; }\n");
    for (bool native : {false, true}) {
        folder_.setConfiguration("AparienciaNativa", native ? 1 : 0);
        // The configuration query is reopened so that ApplySkin reads the value just written.
        ASSERT_TRUE(main_->QueryConfiguracion().open());
        main_->ApplySkin("Prueba");
        EXPECT_EQ(main_->SkinName, "Prueba");
        EXPECT_TRUE(qApp->styleSheet().contains("QStatusBar"));
        EXPECT_EQ(qApp->styleSheet().contains("QLineEdit"), !native) << native;
    }
    main_->ApplySkin("NoSuchSkin");   // unreadable: the look stays
    EXPECT_EQ(main_->SkinName, "Prueba");
    // Clearing the application-wide style sheet keeps this skin from styling the windows of later
    // tests.
    qApp->setStyleSheet(QString());
}

}  // namespace

namespace {

// Counts the tooltip events that reach it.
struct HintCounter : QWidget {
    int hints = 0;
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip)
            ++hints;
        return QWidget::event(event);
    }
};

// Once a language is set, a tooltip event sent to a widget with a tooltip never reaches the
// widget's own event handler.
TEST_F(TranslateFormTest, NoHintsAreShownOnceTheLanguageIsSet)
{
    main_->SetLanguage("English");
    HintCounter widget;
    widget.setToolTip("Nombre");
    QHelpEvent hint(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    // sendEvent passes application event filters before the widget's event(), so a count of zero
    // shows the event was stopped on the way.
    QApplication::sendEvent(&widget, &hint);
    EXPECT_EQ(widget.hints, 0);
}

}  // namespace
