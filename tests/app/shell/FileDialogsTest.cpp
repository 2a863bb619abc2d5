// The program's own file dialogs, as a person meets them: every column of the file list
// readable at once, and the whole dialog on the screen.
#include "shell/FileDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>
#include "app/QtPrinters.h"

#include <functional>

namespace {

struct ShownDialog {
    QRect frame;
    QStringList cutColumns;   // headers or cells narrower than their text
};

// Runs `ask`; once its dialog lists the file, notes what it shows and clicks Cancel.
ShownDialog Shown(const QString& fileName, const std::function<void()>& ask) {
    ShownDialog shown;
    QTimer person;
    person.callOnTimeout([&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* files = dialog ? dialog->findChild<QTreeView*>("treeView") : nullptr;
        if (!files || !files->isVisible()) return;
        const QModelIndexList rows = files->model()->match(files->model()->index(0, 0, files->rootIndex()),
                                                           Qt::DisplayRole, fileName);
        if (rows.isEmpty()) return;
        person.stop();
        shown.frame = dialog->frameGeometry();
        const QHeaderView* header = files->header();
        const QFontMetrics metrics(files->font());
        const auto cutColumns = [&] {
            QStringList cut;
            for (int column = 0; column < header->count(); ++column) {
                const QString title = files->model()->headerData(column, Qt::Horizontal).toString();
                const QString cell = files->model()->index(rows[0].row(), column, files->rootIndex()).data().toString();
                const int needed = std::max(metrics.horizontalAdvance(title), metrics.horizontalAdvance(cell));
                if (header->sectionSize(column) < needed) cut << title;
            }
            return cut;
        };
        // The list lays itself out again once the files are read: what it settles on counts.
        (void)QTest::qWaitFor([&] { return cutColumns().isEmpty(); }, 5000);
        shown.cutColumns = cutColumns();
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    person.start(20);
    ask();
    return shown;
}

TEST(FileDialogs, OpenAndSaveShowEveryColumnWithinTheScreen) {
    QTemporaryDir folder;
    const QString name = "informe.txt";
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QWidget owner;
    owner.show();
    const QRect screen = owner.screen()->availableGeometry();
    const std::pair<const char*, std::function<void()>> asks[] = {
        {"open", [&] { AskOpenFileName(&owner, "Abrir", "Texto (*.txt)", folder.path()); }},
        {"save", [&] { AskSaveFileName(&owner, "Guardar", folder.filePath("nuevo.txt"), "Texto (*.txt)"); }},
    };
    for (const auto& [how, ask] : asks) {
        const ShownDialog shown = Shown(name, ask);
        ASSERT_TRUE(shown.frame.isValid()) << how;
        EXPECT_TRUE(screen.contains(shown.frame)) << how;
        EXPECT_EQ(shown.cutColumns, QStringList()) << how;
    }
}

}  // namespace
