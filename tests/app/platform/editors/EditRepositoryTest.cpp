// Every item of the edit repository over one record of a real SQLite file: it shows the
// stored value, stores what the user gives it and NULL through the edit buffer, and the
// items that post at once leave the row posted. A second connection reads what was stored.
#include "shell/FileDialogs.h"
#include "platform/data/ColumnText.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DisplayFormat.h"
#include "platform/editors/EditRepository.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "platform/shell/CalculatorKeypad.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include "app/QtPrinters.h"

namespace {

const char* const kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hola {\\b mundo}\\par}";

// Each test gets a fresh SQLite file in its own temporary directory holding one ITEMS row with ID
// 1 and every other column NULL, opened through the edit buffer that the editors' data source
// watches.
class Repository : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved here and restored in TearDown, because QLocale::setDefault changes every later
        // QLocale() in the process. The Spanish default is what makes the expected texts use a
        // decimal comma, dots for thousands and dd/MM/yyyy dates.
        previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        // Create::IfMissing makes the file on first use; the name is only a file name inside the
        // temporary directory.
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("DB.mdb"), Connection::Create::IfMissing));
        ASSERT_TRUE(db.execute("CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY, Texto VARCHAR(50), Numero FLOAT,"
                               " Fecha DATETIME, Flag BIT, Notas TEXT, Color INTEGER)"));
        // Only the key is given, so each editor starts on a field that is NULL.
        ASSERT_TRUE(db.execute("INSERT INTO ITEMS (ID) VALUES (1)"));
        Open();
    }
    void TearDown() override { QLocale::setDefault(previousLocale); }
    // Reopening throws away any edit still pending in the buffer and reads the row as stored,
    // which is why tests call it between cases.
    void Open() { ASSERT_TRUE(buffer.open("SELECT * FROM ITEMS", {"ID"}, {1})) << buffer.lastError().toStdString(); }
    void Apply() {
        int retries = 0;
        // Writes the buffer's pending changes to the file; on failure the message from lastError
        // is printed with the assertion.
        ASSERT_TRUE(buffer.apply("ID", 3, retries)) << buffer.lastError().toStdString();
    }
    // What another connection reads, as an SQL literal ('text', 3.25, NULL).
    QString Stored(const QString& column) {
        // A second connection is used so the check sees only what reached the file, not what the
        // buffer still holds in memory.
        Connection other;
        EXPECT_TRUE(other.openSqliteFile(dir.filePath("DB.mdb")));
        // SQLite's quote() gives text in single quotes, NULL as NULL and a REAL column's value
        // with its decimal point, so 42 stored in the FLOAT column reads back as "42.0". The
        // column argument is pasted into the SQL, so an expression such as length(Notas) works
        // too.
        return other.scalar("SELECT quote(" + column + ") FROM ITEMS WHERE ID = 1").toString();
    }
    // The buffer's master dataset is the row every bound editor reads and writes.
    Dataset& Row() { return *buffer.master(); }

    QLocale previousLocale;
    QTemporaryDir dir;
    Connection db;
    // Members are built in declaration order, so db exists before the buffer that takes its
    // address, and the buffer before source. They are destroyed in reverse, so the connection
    // closes before the temporary directory is removed.
    EditBuffer buffer{&db};
    TDataSource source{"DataSourceMaster", nullptr, buffer.master()};
};

// One row of the table-driven test: the repository item name, the column it binds to, the value to
// set and what the second connection must read back.
struct ItemCase {
    const char* item;
    const char* field;
    QVariant value;
    const char* stored;      // empty: checked by `contains`
    // Used for rich text, whose stored form is the editor's own RTF, so only a word of its text is
    // checked.
    const char* contains = "";
};

// Twenty cases; brimCheckBoxImg is left out because it never writes and has its own test. A colour
// of 0x4080FF reads back as decimal 4227327.
const ItemCase kItems[] = {
    {"brimText", "Texto", QString("Ana"), "'Ana'"},
    {"brimButtonEdit", "Texto", QString("Luis"), "'Luis'"},
    {"brimFloat", "Numero", 3.25, "3.25"},
    {"brimInt", "Numero", 42.0, "42.0"},
    {"brimPercent2d", "Numero", 12.5, "12.5"},
    {"brimMoney", "Numero", 1234.5, "1234.5"},
    {"brimMoneyTotal", "Numero", -7.25, "-7.25"},
    {"brimCalcMoney", "Numero", 99.125, "99.125"},
    {"brimDate", "Fecha", QDate(2024, 2, 29), "'2024-02-29 00:00:00'"},
    {"brimLink", "Texto", QString("/srv/docs/oferta.pdf"), "'/srv/docs/oferta.pdf'"},
    {"brimMail", "Texto", QString("ana@example.com"), "'ana@example.com'"},
    {"brimComboBox", "Texto", QString("Plata"), "'Plata'"},
    {"brimMemo", "Notas", QString("uno\ndos"), "'uno\ndos'"},
    {"brimImage", "Texto", QString("/srv/fotos/ana.png"), "'/srv/fotos/ana.png'"},
    {"brimCheckBox", "Flag", true, "1"},
    {"brimRTF", "Notas", QString(kRtf), "", "Hola"},
    {"brimMemoPopup", "Notas", QString("línea 1\nlínea 2"), "'línea 1\nlínea 2'"},
    {"brimRTFPopup", "Notas", QString(kRtf), "", "mundo"},
    {"brimBlob", "Notas", QString("datos"), "'datos'"},
    {"brimColorBox", "Color", qint64(0x4080FF), "4227327"},
};

TEST_F(Repository, EveryItemShowsStoresAValueAndNull) {
    // The name list holds one more item than kItems; that extra one is the read-only check box
    // tested below.
    EXPECT_EQ(RepositoryItemNames().size(), 21) << "twenty items and the colour box";
    for (const ItemCase& c : kItems) {
        SCOPED_TRACE(c.item);
        // Reopening at the start of each pass keeps one item's leftover edit from reaching the
        // next.
        Open();
        std::unique_ptr<DataEditor> editor(CreateRepositoryEditor(c.item));
        ASSERT_TRUE(editor);
        // The combo box gets a list that holds "Plata", the value its case stores.
        if (auto* combo = qobject_cast<DbComboBox*>(editor.get())) combo->SetItems({"Oro", "Plata"});
        editor->Bind(&source, c.field);
        EXPECT_FALSE(editor->EditValue().isValid()) << "NULL shows empty";

        editor->SetEditValue(c.value);
        // An item that posts at once leaves the row in Browse; any other item leaves it in Edit
        // until Apply writes it.
        EXPECT_EQ(Row().state(), editor->PostsAtOnce() ? Dataset::State::Browse : Dataset::State::Edit);
        Apply();
        const QString stored = Stored(c.field);
        if (*c.stored) EXPECT_EQ(stored, QString::fromUtf8(c.stored));
        else EXPECT_TRUE(stored.contains(c.contains)) << stored.toStdString();

        // After the reload the editor, still bound, must show the value read back from the file.
        // The RTF items are compared by the word they contain, because their text is stored as
        // RTF.
        Open();   // the stored value, read again, shows
        if (*c.contains) EXPECT_TRUE(editor->EditValue().toString().contains(c.contains));
        else EXPECT_EQ(editor->EditValue().toString(), c.value.toString());

        // Clearing with an invalid QVariant must store SQL NULL and show as empty again.
        editor->SetEditValue(QVariant());
        Apply();
        EXPECT_EQ(Stored(c.field), "NULL");
        EXPECT_FALSE(editor->EditValue().isValid());
    }
}

// Rich text as a database holds it: characters beyond ASCII stand in the RTF as they
// are, not as escapes. They show as themselves, and looking at them changes nothing.
TEST_F(Repository, StoredRichTextShowsItsOwnCharactersAndALookWritesNothing) {
    // The é-like ñ and the CJK characters are written into the RTF as plain UTF-8, not as RTF
    // escape sequences.
    const QString stored = QString::fromUtf8("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Peña y 東京\\par}");
    // Written straight through the fixture's connection, so no editor has touched the value before
    // the reload.
    ASSERT_TRUE(db.execute("UPDATE ITEMS SET Notas = ? WHERE ID = 1", {stored}));
    for (const char* item : {"brimRTF", "brimRTFPopup"}) {
        SCOPED_TRACE(item);
        Open();
        std::unique_ptr<DataEditor> editor(CreateRepositoryEditor(item));
        editor->Bind(&source, "Notas");
        QTextEdit* shown = nullptr;
        // The pop-up item shows its text only while its pop-up is open; the plain rich editor
        // shows it in its own editor widget.
        auto* popup = qobject_cast<DbPopupEdit*>(editor.get());
        if (popup) {
            popup->ShowPopup();
            shown = qobject_cast<QTextEdit*>(popup->PopupEditor());
        } else {
            shown = static_cast<DbRichEdit*>(editor.get())->Editor();
        }
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->toPlainText().trimmed(), QString::fromUtf8("Peña y 東京"));
        if (popup) popup->ClosePopup();
        // Opening, showing and closing must not put the row into Edit, and the stored RTF must
        // come back unchanged, character for character.
        EXPECT_EQ(Row().state(), Dataset::State::Browse);
        EXPECT_EQ(Row().value("Notas").toString(), stored);
    }
}

// brimCheckBoxImg reflects a stored 1 as checked but ignores SetEditValue: the row stays in Browse
// and keeps true.
TEST_F(Repository, AReadOnlyCheckBoxShowsButNeverWrites) {
    ASSERT_TRUE(db.execute("UPDATE ITEMS SET Flag = 1"));
    Open();
    std::unique_ptr<DataEditor> editor(CreateRepositoryEditor("brimCheckBoxImg"));
    editor->Bind(&source, "Flag");
    EXPECT_TRUE(static_cast<DbCheckBox*>(editor.get())->CheckBox()->isChecked());
    editor->SetEditValue(false);
    EXPECT_EQ(Row().state(), Dataset::State::Browse);
    EXPECT_TRUE(Row().value("Flag").toBool());
}

TEST_F(Repository, AnEditorOfAMissingFieldIsDisabledAndWritesNothing) {
    DbTextEdit editor;
    // Binding to a column the dataset lacks disables the editor, and a value set on it afterwards
    // is dropped without starting an edit.
    editor.Bind(&source, "NoExiste");
    EXPECT_FALSE(editor.isEnabled());
    editor.SetEditValue(QString("algo"));
    EXPECT_EQ(Row().state(), Dataset::State::Browse);
    EXPECT_EQ(Row().changeCount(), 0);
    // Rebinding the same editor object to a real column enables it again.
    editor.Bind(&source, "Texto");   // the same editor on a field that exists
    EXPECT_TRUE(editor.isEnabled());
}

// The user's own keys and clicks, as QtTest sends them.
TEST_F(Repository, TypingClickingAndChoosingReachTheRecord) {
    QWidget window;
    auto* text = new DbTextEdit(&window);
    auto* check = new DbCheckBox(&window);
    auto* date = new DbDateEdit(&window);
    auto* combo = new DbComboBox(&window);
    // Created with the window as parent, so the window deletes these editors; none of the raw
    // pointers is deleted by hand.
    auto* link = static_cast<DbHyperLinkEdit*>(CreateRepositoryEditor("brimLink", &window));
    auto* color = static_cast<DbColorBox*>(CreateRepositoryEditor("brimColorBox", &window));
    auto* box = new QVBoxLayout(&window);
    for (QWidget* w : std::initializer_list<QWidget*>{text, check, date, combo, link, color}) box->addWidget(w);
    combo->SetItems({"Oro", "Plata", "Bronce"});
    text->Bind(&source, "Texto");
    check->Bind(&source, "Flag");
    date->Bind(&source, "Fecha");
    color->Bind(&source, "Color");
    window.show();
    // Without an active window, keyboard focus and the key events QtTest sends would not reach the
    // child widgets.
    QApplication::setActiveWindow(&window);

    QTest::keyClicks(text->Line(), "Ana");
    EXPECT_EQ(Row().state(), Dataset::State::Edit);
    EXPECT_EQ(Row().value("Texto").toString(), "Ana");

    // The click lands 6 pixels in from the left, at half height, so that it hits the check box
    // indicator rather than its label.
    QTest::mouseClick(check->CheckBox(), Qt::LeftButton, {}, QPoint(6, check->CheckBox()->height() / 2));
    EXPECT_EQ(Row().state(), Dataset::State::Browse) << "a check box posts at once";
    EXPECT_TRUE(Row().value("Flag").toBool());

    // The date is set through the dataset, not the editor, to show that the editor follows changes
    // made elsewhere.
    Row().edit();
    Row().setValue("Fecha", QDate(2023, 5, 17));
    // The Spanish locale gives the dd/MM/yyyy form.
    EXPECT_EQ(date->DateEdit()->Line()->text(), "17/05/2023") << "a value set elsewhere shows at once";
    date->DateEdit()->Line()->setFocus();
    date->DateEdit()->Line()->selectAll();
    // Selecting all and pressing Delete empties the line; Return then commits the empty text.
    QTest::keyClick(date->DateEdit()->Line(), Qt::Key_Delete);
    QTest::keyClick(date->DateEdit()->Line(), Qt::Key_Return);
    EXPECT_FALSE(Row().value("Fecha").isValid()) << "an emptied date is NULL";

    // A combo box offers only its values and posts the one chosen.
    text->Bind(nullptr, QString());
    // The text editor was unbound first, so only the combo box is tied to Texto. Down on the
    // closed box moves to its first value, "Oro", and the combo box posts that value at once.
    combo->Bind(&source, "Texto");
    combo->ComboBox()->setFocus();
    QTest::keyClick(combo->ComboBox(), Qt::Key_Down);
    EXPECT_EQ(Row().state(), Dataset::State::Browse);
    EXPECT_EQ(Row().value("Texto").toString(), "Oro");

    // The link's file button puts the chosen file's full name.
    combo->Bind(nullptr, QString());
    link->Bind(&source, "Texto");
    // The call returns the previous responder, which is restored right after the click so later
    // tests keep it.
    const auto previousDialogs = SetFileDialogResponder([](const FileDialogRequest&) { return QString("/srv/docs/plano.dwg"); });
    QTest::mouseClick(link->FileButton(), Qt::LeftButton);
    SetFileDialogResponder(previousDialogs);
    EXPECT_EQ(Row().value("Texto").toString(), "/srv/docs/plano.dwg");

    // The chooser is replaced so that no real colour dialog opens; it answers R=205, G=230, B=247.
    const auto previousChooser = DbColorBox::SetColorChooser([](QWidget*, const QColor&) { return QColor(205, 230, 247); });
    EXPECT_EQ(color->Button()->text(), "Seleccionar color");
    QTest::mouseClick(color->Button(), Qt::LeftButton);
    DbColorBox::SetColorChooser(previousChooser);
    // Stored as blue, green, red from the high byte down: 247 is F7, 230 is E6 and 205 is CD,
    // giving 0xF7E6CD.
    EXPECT_EQ(Row().value("Color").toLongLong(), 0xF7E6CD) << "stored as 0x00BBGGRR";
}

// The memo pop-up, the calculator and the combo box's open list, each closed as a person
// closes it, hand their value to the record.
TEST_F(Repository, PopUpsHandTheirValueToTheRecord) {
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    auto* memo = static_cast<DbPopupEdit*>(CreateRepositoryEditor("brimMemoPopup", &window));
    auto* calc = static_cast<DbNumberEdit*>(CreateRepositoryEditor("brimCalcMoney", &window));
    auto* combo = static_cast<DbComboBox*>(CreateRepositoryEditor("brimComboBox", &window));
    for (QWidget* w : std::initializer_list<QWidget*>{memo, calc, combo}) box->addWidget(w);
    memo->Bind(&source, "Notas");
    calc->Bind(&source, "Numero");
    combo->SetItems({"Oro", "Plata", "Bronce"});
    combo->Bind(&source, "Texto");
    window.show();
    QApplication::setActiveWindow(&window);

    // Clicking the button opens the pop-up; PopupEditor returns its plain-text editor only while
    // it is open.
    QTest::mouseClick(memo->Button(), Qt::LeftButton);
    auto* text = qobject_cast<QPlainTextEdit*>(memo->PopupEditor());
    ASSERT_TRUE(text);
    QTest::keyClicks(text, "primera");
    QTest::keyClick(text, Qt::Key_Escape);   // the pop-up closes and keeps what was typed
    EXPECT_FALSE(memo->PopupEditor());
    EXPECT_EQ(Row().value("Notas").toString(), "primera");
    EXPECT_EQ(memo->Line()->text(), "primera");

    QTest::mouseClick(calc->CalculatorButton(), Qt::LeftButton);
    // The calculator pop-up is found by its object name under the window; its keypad takes the
    // typed keys.
    auto* popup = window.findChild<QWidget*>("CalculatorPopup");
    ASSERT_TRUE(popup);
    auto* keypad = popup->findChild<CalculatorKeypad*>();
    ASSERT_TRUE(keypad);
    // Typing "12*3=" gives 36. The first push button in the pop-up then hands the result to the
    // record.
    QTest::keyClicks(keypad, "12*3=");
    QTest::mouseClick(popup->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(Row().value("Numero").toDouble(), 36.0);
    // brimCalcMoney drops trailing zero decimals, as in the format test where 5.0 shows as "5".
    EXPECT_EQ(calc->Line()->text(), "36");

    // The memo and calculator edits are posted first, so the Browse state checked next comes from
    // the combo box posting its own choice.
    ASSERT_TRUE(Row().post());
    combo->ComboBox()->showPopup();
    QAbstractItemView* list = combo->ComboBox()->view();
    // Row 2 of the list is "Bronce".
    list->setCurrentIndex(list->model()->index(2, 0));
    QTest::keyClick(list, Qt::Key_Tab);   // Tab takes the highlighted value
    EXPECT_EQ(Row().state(), Dataset::State::Browse) << "posted at once";
    EXPECT_EQ(Row().value("Texto").toString(), "Bronce");
}

// This is a plain test, not one using the fixture, so it sets the locale itself and puts it back
// at the end. The EXPECTs do not stop the test, so the restore always runs.
TEST(DisplayFormat, EachItemShowsItsFormat) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    struct FormatCase { const char* item; QVariant value; const char* shown; };
    // Worked cases: money rounds to two decimals, so 999.999 becomes "1.000,00 €"; the percent
    // shows at most two decimals, with no grouping and no trailing zeros (7.0 is "7 %"); the
    // calculator's money shows up to four decimals (1234.56789 becomes "1.234,5679"); and the
    // integer item drops 42.4's fraction.
    const FormatCase cases[] = {
        {"brimMoney", 1234.5, "1.234,50 €"},          {"brimMoney", -1234.5, "-1.234,50 €"},
        {"brimMoneyTotal", 1234567.891, "1.234.567,89 €"}, {"brimMoney", 999.999, "1.000,00 €"},
        {"brimMoney", 0.0, "0,00 €"},                 {"brimPercent2d", 12.5, "12,5 %"},
        {"brimPercent2d", 7.0, "7 %"},                {"brimPercent2d", 1234.126, "1234,13 %"},
        {"brimCalcMoney", 1234.56789, "1.234,5679"},  {"brimCalcMoney", 5.0, "5"},
        {"brimFloat", 3.25, "3,25"},              {"brimInt", 42.4, "42"},
        {"brimDate", QDate(2024, 2, 29), "29/02/2024"}, {"brimText", QVariant(), ""},
        {"brimMail", QString("ana@example.com"), "ana@example.com"},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(RepositoryDisplayText(c.item, c.value), QString::fromUtf8(c.shown)) << c.item;
    // The RTF pop-up's cell text is blank after trimming, so none of the document shows.
    EXPECT_EQ(RepositoryDisplayText("brimRTFPopup", QString(kRtf)).trimmed(), "") << "the text stays hidden";
    EXPECT_EQ(MailLink("ana@example.com"), "mailto:ana@example.com");
    QLocale::setDefault(previous);
}

// The grid edits in place through the items' delegates, only while editing is allowed.
TEST_F(Repository, TheGridEditsCellsInPlaceThroughTheDelegates) {
    // A dataset of its own over the whole table, independent of the fixture's edit buffer; the
    // grid writes through it.
    Dataset rows(&db);
    rows.setSql("SELECT * FROM ITEMS");
    ASSERT_TRUE(rows.open());
    GridView grid;
    grid.Model()->SetDataset(&rows);
    RepositoryDelegate combo("brimComboBox");
    combo.SetItems({"Oro", "Plata"});
    grid.SetColumnDelegate("Texto", &combo);
    RepositoryDelegate money("brimMoney");
    grid.SetColumnDelegate("Numero", &money);
    grid.resize(600, 200);
    grid.show();
    QApplication::setActiveWindow(&grid);

    const QModelIndex texto = grid.Model()->index(0, grid.ColumnOfField("Texto"));
    // Until SetEditing(true), the model refuses edits to a cell.
    EXPECT_FALSE(grid.Model()->setData(texto, "Oro", Qt::EditRole)) << "read-only until editing is allowed";
    grid.SetEditing(true);
    grid.setCurrentIndex(texto);
    // Making the cell current may already open its delegate; edit is called only when it has not.
    if (!grid.EditorOpen()) grid.edit(texto);
    // The delegate's editor takes keyboard focus, which is how the test finds it.
    auto* editor = qobject_cast<QComboBox*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->count(), 2);
    editor->setCurrentIndex(1);
    QTest::keyClick(editor, Qt::Key_Tab);   // Tab commits and moves on
    EXPECT_EQ(rows.state(), Dataset::State::Edit);
    EXPECT_EQ(rows.value("Texto").toString(), "Plata");

    const QModelIndex numero = grid.Model()->index(0, grid.ColumnOfField("Numero"));
    grid.setCurrentIndex(numero);
    if (!grid.EditorOpen()) grid.edit(numero);
    auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(line);
    line->selectAll();
    // In the Spanish locale, "1234,5" parses as 1234.5.
    QTest::keyClicks(line, "1234,5");
    QTest::keyClick(line, Qt::Key_Return);   // Enter stores the cell and moves on, as Tab does
    // The existing comment says the delegate hands the value over queued, so pending events must
    // run before the value shows in the dataset.
    QCoreApplication::processEvents();       // the delegate hands the value over queued
    EXPECT_DOUBLE_EQ(rows.value("Numero").toDouble(), 1234.5);
    // Return moves the current cell on, and Fecha is the column after Numero in the table.
    EXPECT_EQ(grid.currentIndex().column(), grid.ColumnOfField("Fecha"));
    // Commits any editor still open, then posts the row and writes it, so the second connection
    // can read both cells.
    grid.CommitEditing();
    ASSERT_TRUE(rows.post());
    ASSERT_TRUE(rows.applyUpdates());
    EXPECT_EQ(Stored("Texto"), "'Plata'");
    EXPECT_EQ(Stored("Numero"), "1234.5");
}

}  // namespace

namespace {

// The picture's "Guardar como..." from its menu: a name typed without an extension is
// written as a PNG file, one with ".jpg" as a JPEG one, read back by Qt's image readers.
TEST(ImageEditor, SaveAsWritesThePictureInTheFormatOfItsName) {
    QTemporaryDir dir;
    QImage red(8, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath("logo.bmp")));
    DbImage image;
    image.LoadPicture(dir.filePath("logo.bmp"));
    image.show();
    QString typed;
    // The responder captures typed by reference, so each pass answers the dialog with that pass's
    // name.
    const FileDialogResponder previous = SetFileDialogResponder([&](const FileDialogRequest&) { return typed; });
    const std::pair<const char*, const char*> cases[] = {{"copia", "copia.png"}, {"copia.jpg", "copia.jpg"}};
    for (const auto& [name, written] : cases) {
        typed = dir.filePath(name);
        // The context menu runs modally inside sendEvent, so the keys are queued now and run from
        // the menu's own event loop.
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QTest::keyClick(menu, Qt::Key_Up);   // the last item: "Guardar como..."
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint at = image.Picture()->rect().center();
        // A mouse context-menu event at the picture's centre, with its global position, opens the
        // same menu a right-click does.
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, image.Picture()->mapToGlobal(at));
        QApplication::sendEvent(image.Picture(), &request);
        QImageReader reader(dir.filePath(written));
        // A name with no extension gets ".png" added. QImageReader names JPEG files "jpeg", hence
        // the mapping from the "jpg" suffix.
        EXPECT_EQ(reader.format(), QFileInfo(written).suffix().toLatin1() == "jpg" ? "jpeg" : "png") << written;
        EXPECT_EQ(reader.read().size(), QSize(8, 6)) << written;
    }
    SetFileDialogResponder(previous);
}

}  // namespace

namespace {

// A stored text of 50 MB opens at once in the memo and the rich editor as its beginning,
// read-only and saying so; typing into it changes nothing stored.
TEST_F(Repository, ATextFarTooLongOpensAsItsBeginningAndIsNeverWrittenBack) {
    // "Punto " has six characters and is repeated 8,333,333 times, giving 49,999,998 characters.
    const QString huge = QStringLiteral("Punto ").repeated(50 * 1000 * 1000 / 6);
    ASSERT_TRUE(db.execute("UPDATE ITEMS SET Notas = ? WHERE ID = 1", {huge}));
    // The buffer opened in SetUp is closed, so that Open reads the huge value afresh.
    buffer.close();
    Open();
    for (const char* item : {"brimMemo", "brimRTF"}) {
        std::unique_ptr<DataEditor> editor(CreateRepositoryEditor(item));
        editor->Bind(&source, "Notas");
        editor->show();
        // Control is the widget that takes the keys typed into the editor below.
        QWidget* text = editor->Control();
        const QString shown = item == std::string("brimMemo") ? static_cast<DbMemo*>(editor.get())->Memo()->toPlainText()
                                                              : static_cast<DbRichEdit*>(editor.get())->Editor()->toPlainText();
        // Only the first kLongestText characters are shown.
        EXPECT_EQ(shown, huge.left(kLongestText)) << item;
        // The non-empty tool tip is the notice that the text is cut short.
        EXPECT_FALSE(editor->toolTip().isEmpty()) << item;
        QTest::keyClicks(text, "abc");
        // Typing into the read-only text leaves the row unmodified.
        EXPECT_FALSE(Row().isModified()) << item;
    }
    Row().post();
    Apply();
    // After posting and applying, the stored length is still all 49,999,998 characters, so the
    // shortened text was never written back.
    EXPECT_EQ(Stored("length(Notas)"), QString::number(huge.size()));
}

}  // namespace
