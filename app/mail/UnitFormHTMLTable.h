#pragma once
// "Propiedades de tabla": the structure and look of a new table, or the attributes of the
// table around the cursor. For a new table it keeps the markup built when it closes with
// "Aceptar"; for an existing one it gives back the attributes as typed, with a colour only
// where the table had one or the user chose one.
#include "platform/web/HtmlTableMarkup.h"

#include <QDialog>

#include <memory>

namespace Ui { class TFormHTMLTable; }

class TFormHTMLTable : public QDialog {
    Q_OBJECT
public:
    explicit TFormHTMLTable(QWidget* owner);
    ~TFormHTMLTable() override;

    // Shows an existing table's attributes, rows and columns disabled and empty.
    void ShowProperties(const TableProperties& properties);
    TableProperties Properties() const;
    QString Markup() const { return markup_; }   // after "Aceptar" on a new table

private:
    void accepted();

    std::unique_ptr<Ui::TFormHTMLTable> ui_;
    QString markup_;
    bool existing_ = false;
    QVariant shownBackground_;
    QVariant shownBorder_;
    bool hadBackground_ = false;
    bool hadBorder_ = false;
};
