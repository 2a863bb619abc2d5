#pragma once
// A list window over a real SQLite file, its record form answered by a script: each time
// the form is given to the user (shown, or kept open by a refused save), the next step runs
// on it (filling the buffer, then OK, Cancel or the close box), and every message box is
// recorded and answered from a queue.
#include "shell/MessageDlg.h"
#include "records/UnitTBrimDBForm.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"

#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

class FormScript : public QObject {
public:
    using Step = std::function<void(TBrimDBForm& form)>;
    explicit FormScript(TBrimDBForm* form);
    void Then(Step step) { steps_.push_back(std::move(step)); }
    int Showings() const { return showings_; }   // the times the form was given to the user
    bool Done() const { return steps_.empty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runNextStep();
    TBrimDBForm* form_;
    std::deque<Step> steps_;
    int showings_ = 0;
};

// A step that sets the buffer's fields, then closes the form with OK (or Cancel).
FormScript::Step Fill(std::vector<std::pair<QString, QVariant>> values, bool ok = true);

class RecordsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A list window over `table` keyed by `key`; its record form is scripted by `script`.
    // `window` replaces the plain list window (a subclass with its own handlers).
    void OpenList(const QString& table, const QString& key, const QString& firstKeyValue = QString(),
                  std::unique_ptr<TBrimDBFormList> window = nullptr);
    // Triggers `action` as the toolbar would, once its update handler enabled it.
    void Run(QAction* action);
    // Moves the grid to the row whose fields hold the values; false when none does.
    bool Focus(const std::vector<std::pair<QString, QVariant>>& values);
    // The first column of the first row, read by a second connection to the same file.
    QVariant Peek(const QString& sql);
    // Answers the next question with `answer` (OK when the queue is empty).
    void Answer(int answer) { answers.push_back(answer); }
    Dataset& Buffer() { return *list->ClientDataSetMaster->master(); }

    QTemporaryDir dir;
    QString path;
    Connection db;
    std::unique_ptr<TBrimDBFormList> list;
    std::unique_ptr<FormScript> script;
    QStringList messages;
    QStringList details;   // what each message carried behind its details button
    std::deque<int> answers;
    MessageDlgResponder previous;
};
