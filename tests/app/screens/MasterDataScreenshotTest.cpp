// Screenshots of the four master-data record forms, each on a stored row, and of the
// search window at both heights, in the Spanish and the English interface.
#include "app/shell/BuiltInstallation.h"
#include "masterdata/UnitBrimDBFormListActividades.h"
#include "masterdata/UnitBrimDBFormListClientesClases.h"
#include "masterdata/UnitBrimDBFormListPaises.h"
#include "masterdata/UnitBrimDBFormListProvincias.h"
#include "records/UnitFormGenericQuery.h"
#include "platform/data/Dataset.h"
#include "platform/shell/ActionList.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Shows the window at (40, 40) and grabs its frame geometry from the screen itself, the window
// manager's frame and anything over it included, since grabWindow with window 0 reads the whole
// screen. The 300 ms wait keeps handling events so pending paints reach the screen before it is
// read.
void SaveShot(QWidget& window, const QString& name) {
    const QString folder = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);
    const QRect area = window.frameGeometry();
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    ASSERT_FALSE(shot.isNull());
    const QString file = folder + u'/' + name;
    ASSERT_TRUE(shot.save(file)) << file.toStdString();
    std::printf("screenshot: %s\n", qPrintable(file));
}

// A picture's base name and how to build its list form; the language suffix and .png are added
// when the shot is saved.
struct FormShot {
    const char* file;
    std::function<TBrimDBFormList*()> make;
};

TEST(MasterDataScreenshot, RecordFormsAndTheSearchInSpanishAndEnglish) {
    for (const auto& [language, suffix] : {std::pair{"Español", "es"}, std::pair{"English", "en"}}) {
        // A fresh installation for each language, so each pass starts from the chosen interface
        // language and its own data.
        BuiltInstallation installation;
        installation.Start(QString::fromUtf8(language));
        QWidget* owner = installation.main.get();
        const FormShot shots[] = {
            {"activity-form", [owner] { return new TBrimDBFormListActividades(owner); }},
            {"contact-class-form", [owner] { return new TBrimDBFormListClientesClases(owner); }},
            {"country-form", [owner] { return new TBrimDBFormListPaises(owner); }},
            {"province-form", [owner] { return new TBrimDBFormListProvincias(owner); }},
        };
        for (const FormShot& shot : shots) {
            std::unique_ptr<TBrimDBFormList> list(shot.make());
            list->ActionRefrescarExecute();
            list->FinishLoading();
            list->ActionList1->UpdateActions();
            // The record form as "Modificar" shows it, on the list's first row.
            QTimer::singleShot(0, [&] {
                SaveShot(*list->ChildForm, QString("%1-%2.png").arg(shot.file, suffix));
                list->ChildForm->reject();
            });
            list->DataSetEdit1Execute();
        }

        // The countries' list again, refreshed, because Prepare builds the search window from its
        // query and design SQL.
        std::unique_ptr<TBrimDBFormList> list(new TBrimDBFormListPaises(owner));
        list->ActionRefrescarExecute();
        TFormGenericQuery search(owner);
        search.Prepare(list->QueryMaster, list->DesignSqlQueryMaster, {}, QString(), QString());
        SaveShot(search, QString("search-%1.png").arg(suffix));
        // A click on LabelBusqueda gives the window its other height, shot as the advanced search.
        QTest::mouseClick(search.LabelBusqueda, Qt::LeftButton);
        SaveShot(search, QString("search-advanced-%1.png").arg(suffix));
        search.hide();
    }
}

}  // namespace
