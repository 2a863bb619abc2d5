// The main window's commands on the contact the user is looking at and on the active
// list: attaching a file to the contact, and copying the focused cell.
#include "contacts/UnitBrimDBFormClientesAdjuntar.h"
#include "shell/UnitFormMain.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/grid/GridView.h"

#include <QApplication>
#include <QClipboard>
#include <QMdiArea>
#include <QMdiSubWindow>

void TFormMain::ActionAdjuntarExecute() {
    Dataset row(&Connection());
    row.setSql(QStringLiteral("SELECT * FROM CONTACTOS_DOCUMENTOS WHERE ID_CONTACTOS = NULL"));
    if (!row.open()) {
        ShowMessageDlg(row.lastError(), MsgKind::Error, MsgButtons::Ok);
        return;
    }
    TBrimDBFormClientesAdjuntar window(this);
    window.FindDataSource(QStringLiteral("DataSourceMaster"))->setDataSet(&row);
    row.append();
    if (const QString contact = GetCurrentContactId(); !contact.isEmpty())
        row.setValue(QStringLiteral("ID_CONTACTOS"), contact.toLongLong());
    if (window.exec() != QDialog::Accepted) {
        row.cancel();
        return;
    }
    if (!row.applyUpdates()) ShowMessageDlg(row.lastError(), MsgKind::Error, MsgButtons::Ok);
}

// The focused cell of the active list's table, as it is shown.
void TFormMain::ActionCopiarExecute() {
    const QMdiSubWindow* active = MdiArea()->activeSubWindow();
    const auto* list = active ? qobject_cast<const TBrimDBFormList*>(active->widget()) : nullptr;
    if (!list || !list->HasRecords() || list->CardsShown()) return;
    const QModelIndex cell = list->cxGrid1DBTableView1->currentIndex();
    if (cell.isValid()) QApplication::clipboard()->setText(cell.data(Qt::DisplayRole).toString());
}
