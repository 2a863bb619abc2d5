#pragma once
// A person at the contacts list of a started main window, on SQLite or on a server: the list
// opened from the ribbon, a contact's form opened with the toolbar's "Modificar", what the
// person does there, then the form's "Aceptar" clicked. Clicks go to the visible buttons.
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "shell/UnitFormMain.h"

#include <QAction>
#include <QString>

#include <functional>
#include <vector>

class ContactsAtWork {
public:
    using Step = std::function<void(TBrimDBFormClientes& form)>;
    explicit ContactsAtWork(TFormMain& main);

    TBrimDBFormListClientes* List() const { return list_; }
    bool Focus(const QString& name);                // the grid row with that name
    QString Shown(const QString& name, const QString& field) const;   // a cell of that row
    // "Modificar" on the contact's row; each showing of its form runs the next step, then
    // clicks "Aceptar" (a save that fails shows the form again); with no step left the form
    // is cancelled. False when some step never ran or the form showed once more.
    bool Edit(const QString& name, std::vector<Step> steps);
    void Refresh();                                  // "Refrescar"

    // The visible button of an action, clicked.
    static void Click(QAction* action);
    static void Click(QWidget* form, const char* actionName);
    static void ShowTab(TBrimDBFormClientes& form, const char* page);
    static void Type(QWidget* form, const char* editorName, const QString& text);
    static void Accept(QWidget* form);               // the form's "Aceptar", or its dialog's
    // Runs `step` in the modal window the next click opens.
    static void InNextModal(const std::function<void(QWidget& window)>& step);

private:
    void WaitForRows() const;

    TFormMain& main_;
    TBrimDBFormListClientes* list_ = nullptr;
};

// Two contacts, "Talleres Ruiz" (key 1, with a note and a document of key 1) and "Lucía
// Gómez" (key 2, with none): the statements that store them, for either database.
QStringList TwoContactsWithDetailsOfKeyOne();

// A way of adding a row to a detail grid of the open contact form through its buttons, and
// the query that reads the rows of that kind of contact 2 back ("|"-joined per row).
struct DetailAddition {
    const char* grid;
    std::function<void(TBrimDBFormClientes& form)> add;
    QString storedSql;
    QString stored;       // what storedSql returns once the row is stored
};
// `document`: a file the documents grid attaches.
std::vector<DetailAddition> DetailAdditions(const QString& document);

// Over TwoContactsWithDetailsOfKeyOne(): each kind of detail row added to "Lucía Gómez" in
// an edit of its own that also changes the phone; `peek` reads the database by another
// connection, `messages` what the program has said so far.
void ExpectDetailRowsStoredWhileEditing(ContactsAtWork& desk, const std::function<QString(const QString& sql)>& peek,
                                        const std::function<QStringList()>& messages);

// Contacts whose names and towns differ in accents, letter case and "ñ": the statements that
// store them, for either database.
QStringList ContactsToSearch();
// Over ContactsToSearch(): "Buscar..." typed in the list and sent with Return, in every field
// or, through "Búsqueda avanzada", in some; each search finds the same contacts on every database.
void ExpectSearchesFindTheSameContacts(ContactsAtWork& desk);
// Over ContactsToSearch(): "Buscar..." once the list has read every contact, with nothing
// written since, and after `execute` as another program renamed one: the list shows what the
// database holds, its first row chosen; then once under a filter ("Teruel") that hides the
// contacts found, whose message the program says.
void ExpectSearchesShowWhatTheDatabaseHolds(ContactsAtWork& desk, const std::function<void(const QString& sql)>& execute);
