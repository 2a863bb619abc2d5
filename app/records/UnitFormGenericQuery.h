#pragma once
// The "Buscar..." window of the list windows: the user types a text, optionally picks
// the columns to look in (the advanced height), and the list's grid query is rewritten
// to the rows in which any chosen column contains it (see GenericSearch.h). A search
// that finds rows closes the window; one that finds none leaves it open for another try,
// and the list the rows it showed.
// The scan runs away from the window (see RunSearch), which shows a busy pointer meanwhile.
#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class Dataset;
class Field;
class KeyRangeScan;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
struct SearchStatement;
namespace Ui { class TFormGenericQuery; }

class TFormGenericQuery : public QDialog {
    Q_OBJECT
public:
    explicit TFormGenericQuery(QWidget* owner);
    ~TFormGenericQuery() override;

    // `fieldList`: field names each ended by a line break, or empty for every field
    // `shown` lets through. `extraClause` follows the conditions ("szText": the text, bound).
    void Prepare(Dataset* dataset, const QString& baseSql, const QStringList& savedOrigins,
                 const QString& fieldList, const QString& extraClause,
                 const std::function<bool(const Field&)>& shown = {});
    void RunSearch();
    void ButtonBuscarClick();
    void LabelBusquedaClick();
    bool Advanced() const { return advanced_; }
    bool Searching() const { return searching_; }   // a search's rows are still to come

    QLineEdit* EditFields = nullptr;
    QPushButton* ButtonBuscar = nullptr;
    QLabel* LabelBusqueda = nullptr;
    QListWidget* ListBoxFields = nullptr;
    QStringList FieldNames;          // the field of each entry of ListBoxFields

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;   // the link

private:
    // keys: the keys of the rows found, sorted, when a scan found them; none when the
    // statement itself scans.
    void openFound(int search, const SearchStatement& statement, const std::vector<qint64>* keys = nullptr);
    void searchEnded();
    void closeOrSayNothingFound(bool found);
    void showMode();
    void placeLinkBesideButton();
    std::unique_ptr<Ui::TFormGenericQuery> ui_;
    Dataset* searchDataSet_ = nullptr;
    QString baseSql_;
    QString listSql_;                // the statement of the rows the list holds before a search
    QStringList savedOrigins_;
    QString extraClause_;
    bool advanced_ = false;
    std::unique_ptr<KeyRangeScan> scan_;
    int searches_ = 0;               // the latest search's number
    bool searching_ = false;
    bool closesWhenFound_ = false;   // the search came from "Buscar"
};
