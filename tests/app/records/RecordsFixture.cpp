/*
 * Implements the record-test fixture. SetUp creates a SQLite file with the test tables and routes
 * every message box to a recorder that answers from the answers queue. OpenList builds a list
 * window over one table, gives it a child record form and hangs a FormScript on that form.
 * FormScript watches the form's Show events and runs the next queued step one event-loop turn
 * later, rescheduling itself while the form stays visible. TearDown drops the script before the
 * list, then restores the earlier responder; Run, Focus, Peek and Fill drive and inspect the
 * window from a test.
 */
#include "app/records/RecordsFixture.h"

#include "platform/shell/ActionList.h"
#include "platform/data/TDataSource.h"

#include <QAction>
#include <QEvent>
#include <QTimer>

// The filter is installed on the one form only, so eventFilter is called for that form's events
// alone.
FormScript::FormScript(TBrimDBForm* form) : form_(form) { form->installEventFilter(this); }

bool FormScript::eventFilter(QObject* watched, QEvent* event) {
    // The step is deferred with a zero-delay timer so it runs once show() has returned; with the
    // form as the timer's context, the call is dropped if the form is destroyed first.
    if (watched == form_ && event->type() == QEvent::Show) QTimer::singleShot(0, form_, [this] { runNextStep(); });
    // The event is not consumed: the base implementation returns false, so the form still handles
    // its own Show.
    return QObject::eventFilter(watched, event);
}

// A form shown without a step left is cancelled, so no test waits for a person. A form
// that a refused save keeps open is given to the next step as it stands.
void FormScript::runNextStep() {
    // A deferred call can arrive after the form was closed, by a step or by the code under test;
    // then nothing is answered and no showing is counted.
    if (!form_->isVisible()) return;
    // Counted before the queue is checked, so a showing cancelled for lack of a step counts too.
    ++showings_;
    if (steps_.empty()) {
        form_->reject();
        return;
    }
    // The step leaves the queue before it runs, so a step that queues more steps with Then, or
    // shows the form again, sees the queue without itself.
    const Step step = std::move(steps_.front());
    steps_.pop_front();
    step(*form_);
    // Still visible after the step means the form stayed open, for example because a save was
    // refused, so the next step is scheduled on it as it stands.
    if (form_->isVisible()) QTimer::singleShot(0, form_, [this] { runNextStep(); });
}

void RecordsFixture::SetUp() {
    // The file lives in the fixture's temporary directory, so every test starts from a new
    // database.
    path = dir.filePath("DB.mdb");
    ASSERT_TRUE(db.openSqliteFile(path, Connection::Create::IfMissing));
    // ACTIVIDADES has a two-column key (ID and language) and each ID is seeded in two languages,
    // so tests can use a compound key; the other tables start empty.
    for (const char* sql : {
             "CREATE TABLE NUMEROS (ID INTEGER NOT NULL, Nombre VARCHAR(50), PRIMARY KEY (ID))",
             "CREATE TABLE PAISES (ID_PAISES VARCHAR(10) NOT NULL PRIMARY KEY, Nombre VARCHAR(50))",
             "CREATE TABLE CONTACTOS (ID_CONTACTOS INTEGER PRIMARY KEY AUTOINCREMENT, Nombre VARCHAR(50),"
             " Alta DATETIME, Saldo DOUBLE)",
             "CREATE TABLE CONTACTOS_NOTAS (ID_NOTAS INTEGER PRIMARY KEY AUTOINCREMENT, ID_CONTACTOS INTEGER,"
             " TXT TEXT)",
             "CREATE TABLE ACTIVIDADES (ID_ACTIVIDADES INTEGER NOT NULL, ID_IDIOMAS VARCHAR(2) NOT NULL,"
             " Nombre VARCHAR(255), PRIMARY KEY (ID_ACTIVIDADES, ID_IDIOMAS))",
             "INSERT INTO ACTIVIDADES VALUES (1, 'ES', 'Llamada'), (1, 'EN', 'Call'), (2, 'ES', 'Reunión'),"
             " (2, 'EN', 'Meeting')"})
        ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
    // Each message box appends its text and details in call order; the answer is taken from the
    // front of answers, OK when the queue is empty. The responder returned here is kept for
    // TearDown.
    previous = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
        messages << request.text;
        details << request.details;
        if (answers.empty()) return int(mrOk);
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

void RecordsFixture::TearDown() {
    // The script goes before the list, which owns the form the script watches; only then is the
    // earlier responder put back.
    script.reset();
    list.reset();
    SetMessageDlgResponder(previous);
}

void RecordsFixture::OpenList(const QString& table, const QString& key, const QString& firstKeyValue,
                              std::unique_ptr<TBrimDBFormList> window) {
    // A script from an earlier OpenList watched the previous list's form and is dropped first.
    script.reset();
    // A window passed in by the caller (a subclass) is used as it is; otherwise a plain list named
    // TestList is made.
    list = window ? std::move(window) : std::make_unique<TBrimDBFormList>(QStringLiteral("TestList"), nullptr);
    list->TableName = table;
    list->KeyField = key;
    list->FirstKeyValue = firstKeyValue;
    list->SetDesignSql(QStringLiteral("SELECT * FROM ") + table, QStringLiteral("SELECT * FROM ") + table);
    // QueryMaster and QMaster both read through the fixture's connection; only QueryMaster is
    // opened here.
    list->QueryMaster->setConnection(&db);
    list->QMaster->setConnection(&db);
    ASSERT_TRUE(list->QueryMaster->open()) << list->QueryMaster->lastError().toStdString();
    // The record form is parented to the list, so destroying the list destroys the form with it.
    list->ChildForm = new TBrimDBForm(QStringLiteral("TestRecordForm"), list.get());
    new TDataSource(QStringLiteral("DataSourceMaster"), list->ChildForm.data());   // follows the list's buffer
    // The script is attached right after the form is made, so the form's first showing is caught.
    script = std::make_unique<FormScript>(list->ChildForm.data());
    list->ActionList1->UpdateActions();
}

void RecordsFixture::Run(QAction* action) {
    // Actions are refreshed first, as the toolbar would before a click; a disabled action fails
    // the test with its name instead of being triggered.
    list->ActionList1->UpdateActions();
    ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    action->trigger();
}

bool RecordsFixture::Focus(const std::vector<std::pair<QString, QVariant>>& values) {
    Dataset& rows = *list->QueryMaster;
    // The row that matches is left as the current row, which is how the grid is moved. Values are
    // compared as strings, so 1 and "1" match; an empty list matches the first row, and an empty
    // table returns false.
    for (bool more = rows.first(); more; more = rows.next()) {
        bool all = true;
        for (const auto& [field, value] : values) all = all && rows.value(field).toString() == value.toString();
        if (all) return true;
    }
    return false;
}

QVariant RecordsFixture::Peek(const QString& sql) {
    // A second connection sees only what was committed to the file, not anything still pending in
    // db's own session.
    Connection other;
    EXPECT_TRUE(other.openSqliteFile(path));
    return other.scalar(sql);
}

FormScript::Step Fill(std::vector<std::pair<QString, QVariant>> values, bool ok) {
    return [values = std::move(values), ok](TBrimDBForm& form) {
        // Writes into the list's ClientDataSetMaster buffer, reached through the form's OwnerList.
        // A refused setValue fails the test with the field's name, but the remaining fields are
        // still set and the form is still closed.
        Dataset& buffer = *form.OwnerList->ClientDataSetMaster->master();
        for (const auto& [field, value] : values) EXPECT_TRUE(buffer.setValue(field, value)) << field.toStdString();
        if (ok) form.accept();
        else form.reject();
    };
}
