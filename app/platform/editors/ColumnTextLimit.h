#pragma once
// An editor bound to a column takes no more than the column holds: a key or a paste past
// its width is cut to the room left, counted in characters as the column counts them. A
// value already longer (stored before, or by another program) shows whole and can be
// shortened, never lengthened.
#include <QValidator>

class QLineEdit;
class QModelIndex;

class ColumnTextLimit : public QValidator {
    Q_OBJECT
public:
    // Limits `line` to `characters` (0: no limit) and returns the limit it keeps.
    static ColumnTextLimit* Apply(QLineEdit* line, int characters);
    static ColumnTextLimit* Of(const QLineEdit* line);
    // A grid's model answers this role with the characters its cell's column holds.
    static constexpr int WidthRole = Qt::UserRole + 0x4c;
    // Holds a cell's new editor, when it types a line, to the width of the cell's column;
    // the value stored in the cell is taken whole.
    static void HoldCellEditor(QWidget* editor, const QModelIndex& cell);
    int Characters() const { return characters_; }
    // The line is about to show `text`, a value as stored: it is taken whole.
    void Showing(const QString& text) const { accepted_ = text; }

    State validate(QString& input, int& pos) const override;

private:
    ColumnTextLimit(int characters, QObject* parent) : QValidator(parent), characters_(characters) {}
    int characters_;
    mutable QString accepted_;   // the text last taken, against which an edit is measured
};
