// The attach window of a built installation among more contacts than its contact box lists:
// the contact is found by typing part of its name, and the one taken is the document's.
#include "app/shell/BuiltInstallation.h"
#include "contacts/UnitBrimDBFormClientesAdjuntar.h"
#include "shell/FileDialogs.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Connection.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DbLookupComboBox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class AttachDocument : public ::testing::Test, protected BuiltInstallation {};

// A name of nobody is refused with the name said; part of a name typed in any case offers
// its contact, and the one the arrow key takes is stored with the document.
TEST_F(AttachDocument, PartOfANameTypedOffersItsContactAndTheOneTakenIsStored) {
    Start("Español");
    ASSERT_TRUE(main->Connection().execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                                           "INSERT INTO CONTACTOS (Nombre) SELECT 'Cliente ' || i FROM n"));
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (900, 'Zacarías Villarejo')"));
    QTemporaryDir files;
    const QString path = files.filePath("oferta.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("oferta");
    file.close();
    const FileDialogResponder previous = SetFileDialogResponder([path](const FileDialogRequest&) { return path; });
    int listedAtFirst = 0;
    bool refused = false;
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<TBrimDBFormClientesAdjuntar*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        QComboBox* box = window->cxDBLookupComboBoxNombre->ComboBox();
        EXPECT_TRUE(QTest::qWaitFor([&] { return box->count() > 0; }, 20000));
        listedAtFirst = box->count();
        QTest::mouseClick(window->DBArchivo->Button(), Qt::LeftButton);
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
        QTest::keyClicks(box->lineEdit(), "Nadie");
        QTest::mouseClick(window->findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
        refused = window->isVisible();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), "VILLAREJO");
        EXPECT_TRUE(QTest::qWaitFor([&] { return box->count() == 1; }, 20000));
        EXPECT_EQ(box->itemText(0), "Zacarías Villarejo");
        QTest::keyClick(box, Qt::Key_Down);
        QTest::mouseClick(window->findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
        if (window->isVisible()) window->reject();
    });
    main->Action("ActionAdjuntar")->trigger();
    SetFileDialogResponder(previous);
    EXPECT_LT(listedAtFirst, 500) << "the box never reads every contact";
    EXPECT_TRUE(refused);
    EXPECT_EQ(Messages().value(0), "No existe ningún contacto con ese nombre: Nadie");
    EXPECT_EQ(main->Connection().scalar("SELECT ID_CONTACTOS || '|' || Nombre FROM CONTACTOS_DOCUMENTOS").toString(),
              "900|oferta.txt");
}

}  // namespace
