/*
 * Opens its own connection, prints every message box's text to stderr and confirms it, then adds
 * or deletes the field through a field editor frame; any change other than "add" is a delete.
 */
#include "app/records/fields/peer/FieldChangeChild.h"

#include "shell/MessageDlg.h"
#include "records/UnitFrameCampos.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"

#include <QAction>

#include <cstdio>

int FieldChangeChild(const QString& connectionString, const QString& change, const QString& table, const QString& campo,
                     const QString& dataPath) {
    Connection db;
    if (!db.open(connectionString)) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError()));
        return 2;
    }
    // Answering Yes lets the delete's confirmation go ahead unattended.
    SetMessageDlgResponder([](const MessageDlgRequest& request) {
        std::fprintf(stderr, "%s\n", qPrintable(request.text));
        return request.buttons == MsgButtons::Ok ? int(mrOk) : int(mrYes);
    });
    TFrameCampos frame(nullptr, &db, dataPath, QStringLiteral(PLANDORA_DB_DIR "/Version.mdb"));
    if (change == QLatin1String("add")) {
        frame.dxBarDBNavInsert1->trigger();
        // Cells are set on the dataset directly; the field's name is also its label.
        for (const auto& [field, value] : {std::pair{"Tabla", table}, {"Campo", campo}, {"Tipo", QStringLiteral("Texto")},
                                          {"Etiqueta", campo}})
            frame.QueryCampos->setValue(QString::fromLatin1(field), value);
        frame.dxBarDBNavPost1->trigger();
        return 0;
    }
    // Returns 3, triggering nothing, when no definition has that name.
    if (!frame.QueryCampos->locate(QStringLiteral("Campo"), campo)) return 3;
    frame.dxBarDBNavDelete1->trigger();
    return 0;
}
