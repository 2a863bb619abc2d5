#pragma once
// What a person does with user fields: types a definition into the field editor's grid,
// opens a contacts list window with a small record form (Nombre, Email and the user
// fields the list adds), and acts on the form while its modal loop runs.
#include "records/UnitFrameCampos.h"
#include "records/UnitTBrimDBForm.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/editors/DataEditors.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "platform/shell/ActionList.h"
#include "platform/shell/LayoutControl.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QDialog>
#include <QThread>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

// A contacts list with a record form holding one designed group, as the contacts
// window's form does.
// `designed`: an item the form's design already has for a user column, with no editor yet.
// `connection`: another installation's (the main window's when none).
inline std::unique_ptr<TBrimDBFormList> OpenContacts(const QString& designed = QString(), Connection* connection = nullptr) {
    auto list = std::make_unique<TBrimDBFormList>(QStringLiteral("BrimDBFormListPrueba"), nullptr);
    if (connection) {
        list->QueryMaster->setConnection(connection);
        list->QMaster->setConnection(connection);
    }
    list->AddCardView({"Nombre"});
    list->SetDesignSql("SELECT * FROM CONTACTOS", "SELECT * FROM CONTACTOS");
    list->TableName = "CONTACTOS";
    list->KeyField = "ID_CONTACTOS";
    auto* form = new TBrimDBForm(QStringLiteral("BrimDBFormPrueba"), list.get());
    form->setWindowFlags(Qt::Dialog);
    new TDataSource(QStringLiteral("DataSourceMaster"), form);
    LayoutGroup* general = form->dxLayoutControl->AddGroup(nullptr, "GroupGeneral", "Datos generales");
    auto* nombre = new DbTextEdit;
    nombre->setObjectName("Nombre");
    form->dxLayoutControl->AddItem(general, "LayoutNombre", "Nombre:", nombre);
    auto* email = new DbTextEdit;
    email->setObjectName("Email");
    form->dxLayoutControl->AddItem(general, "LayoutEmail", "E-mail:", email);
    if (!designed.isEmpty()) form->dxLayoutControl->AddItem(general, designed, "Diseñado:", nullptr);
    list->ChildForm = form;
    list->BindRecordFormDataSources();
    nombre->Bind(form->FindDataSource("DataSourceMaster"), "Nombre");
    email->Bind(form->FindDataSource("DataSourceMaster"), "Email");
    list->show();
    return list;
}

// Runs `step` on the record form once its modal loop runs (then cancels it, should the
// step leave it open). The form's showing may process events itself (restoring its
// layout), so the step waits for the loop the list's command started.
class OnShow : public QObject {
public:
    OnShow(QWidget* form, std::function<void()> step)
        : form_(form), step_(std::move(step)), level_(QThread::currentThread()->loopLevel()) {
        form->installEventFilter(this);
    }
    bool ran = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::Show && !ran) {
            ran = true;
            later();
        }
        return false;
    }

private:
    void later() {
        QMetaObject::invokeMethod(form_, [this] {
            if (QThread::currentThread()->loopLevel() <= level_) return later();
            step_();
            if (form_->isVisible()) static_cast<QDialog*>(form_)->reject();
        }, Qt::QueuedConnection);
    }
    QWidget* form_;
    std::function<void()> step_;
    int level_;
};

inline void WithRecordForm(TBrimDBFormList& list, QAction* command, std::function<void(TBrimDBForm&)> step) {
    TBrimDBForm& form = *list.ChildForm;
    OnShow watch(&form, [&] { step(form); });
    list.ActionList1->UpdateActions();
    ASSERT_TRUE(command->isEnabled()) << command->objectName().toStdString();
    command->trigger();
    EXPECT_TRUE(watch.ran);
}

// Types into the current row's cell of the field editor as a person does: the cell's
// editor (a list's value chosen), then Tab.
inline void TypeInFieldCell(TFrameCampos& frame, const char* field, const QString& text) {
    GridView& grid = *frame.cxGrid1DBTableViewCampos;
    const QModelIndex cell = grid.Model()->index(grid.Model()->RowOfRecNo(frame.QueryCampos->recNo()), grid.ColumnOfField(field));
    grid.setCurrentIndex(cell);
    if (!grid.EditorOpen()) grid.edit(cell);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && grid.viewport()->isAncestorOf(editor)) << field;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        ASSERT_GE(combo->findText(text), 0) << text.toStdString();
        combo->setCurrentIndex(combo->findText(text));
    } else {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->selectAll();
        QTest::keyClicks(editor, text);
    }
    QTest::keyClick(editor, Qt::Key_Tab);
}

// Crear, the four cells typed, Aceptar.
inline void AddFieldRow(TFrameCampos& frame, const QString& table, const QString& name, const QString& kind,
                        const QString& label) {
    frame.show();
    QApplication::setActiveWindow(frame.window());
    frame.dxBarDBNavInsert1->trigger();
    TypeInFieldCell(frame, "Tabla", table);
    TypeInFieldCell(frame, "Campo", name);
    TypeInFieldCell(frame, "Tipo", kind);
    TypeInFieldCell(frame, "Etiqueta", label);
    frame.dxBarDBNavPost1->trigger();
}
