#pragma once
// The configuration window: the settings row CONFIGURACION edited in six tabs (company
// data and logo, e-mail templates, language, start view and list options, mail server,
// access password, look, user-defined fields). Its editors show the main window's
// DataSourceConfiguracion; the opener puts the row into edit and cancels it unless the
// window closes with OK, which stores it first: a refused store keeps the window open. The skin, the native editors and the language take effect while
// the window is open; a password change reaches the row only when OK passes the checks.
#include "records/UnitTBrimDBForm.h"

#include <QFont>
#include <QColor>
#include <functional>
#include <memory>
#include <optional>

class ComposerPane;
class DataEditor;
class DbCheckBox;
class DbComboBox;
class DbLookupComboBox;
class DbMemo;
class Dataset;
class TDataSource;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TFrameCampos;
namespace Ui { class TFormConfiguracion; }

class TFormConfiguracion : public TBrimDBForm {
    Q_OBJECT
public:
    explicit TFormConfiguracion(QWidget* owner);
    ~TFormConfiguracion() override;

    // The font and colour dialogs; tests answer instead of a person (nullopt, invalid: cancelled).
    using FontChooser = std::function<std::optional<QFont>(QWidget* parent, const QFont& initial)>;
    using ColorChooser = std::function<QColor(QWidget* parent, const QColor& initial)>;
    static FontChooser SetFontChooser(FontChooser chooser);
    static ColorChooser SetColorChooser(ColorChooser chooser);

    QTabWidget* PageControl = nullptr;
    Dataset* QueryTemas = nullptr;            // the skins of the current language
    TDataSource* DataSourceTemas = nullptr;
    QLabel* DBImageCabecera = nullptr;        // logo
    QLabel* DBImageFondo = nullptr;           // background
    QLabel* LabelInfo = nullptr;              // sample of the list headers' text
    DbMemo* cxDBMemoEstandar = nullptr;
    QRadioButton* cxRadioButtonText = nullptr;
    QRadioButton* cxRadioButtonHTML = nullptr;
    QWidget* PanelHTML = nullptr;
    std::unique_ptr<ComposerPane> EmbeddedComposer;   // the HTML body's editor, once chosen
    DbComboBox* cxDBComboBoxIdioma = nullptr;
    DbComboBox* cxDBComboBoxArrancar = nullptr;
    DbLookupComboBox* cxDBComboBoxEstilo = nullptr;
    DbCheckBox* AparienciaNativa = nullptr;
    DbCheckBox* cxEditSMTPNativo = nullptr;
    QLineEdit* EditClaveActual = nullptr;
    QLineEdit* EditClaveNueva = nullptr;
    QLineEdit* EditClaveNueva2 = nullptr;
    QPushButton* cxButton1 = nullptr;         // Eliminar contraseña
    QPushButton* cxButton2 = nullptr;         // background: Cambiar
    QPushButton* cxButton3 = nullptr;         // background: Eliminar
    QPushButton* cxButton4 = nullptr;         // logo: Cambiar
    QPushButton* cxButton5 = nullptr;         // logo: Eliminar
    QPushButton* ButtonColor = nullptr;
    QPushButton* ButtonFuente = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;
    TFrameCampos* FrameCampos = nullptr;
    // The editor bound to a column of CONFIGURACION, by the column's name.
    DataEditor* Editor(const QString& column) const;

    void FormShow() override;
    void FormCloseQuery(bool& canClose) override;
    virtual void cxRadioButtonTextClick();
    virtual void cxRadioButtonHTMLClick();
    virtual void PageControlPageChanging(int from, int to);
    virtual void cxDBComboBoxIdiomaPropertiesChange();
    virtual void cxEditSMTPNativoClick();
    virtual void cxButton1Click();
    virtual void cxButton2Click();
    virtual void cxButton3Click();
    virtual void cxButton4Click();
    virtual void cxButton5Click();
    virtual void ButtonColorClick();
    virtual void ButtonFuenteClick();
    virtual void cxDBComboBoxEstiloPropertiesChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildDatosGenerales();
    void buildEmail();
    void buildSistema();
    void buildSeguridad();
    void buildApariencia();
    DataEditor* bound(const QString& item, const QString& column);
    void changePicture(const QString& column, QLabel* picture);
    void removePicture(const QString& column, QLabel* picture);
    void showPicture(const QString& column, QLabel* picture);
    void showHeaderSample();
    void setSampleColor(const QColor& color);
    void translateStartViews();
    Dataset& settings() const;
    QVariantList settingsValues() const;
    // A value changed since the window showed, or a password typed.
    bool changedSinceShown() const;
    // EmailCuerpo := the composer's document when it edits the body; false when it did not answer.
    bool storeComposerDocument();
    // Writes the row; false, said to the user, with the row kept as typed and its password as
    // `storedPassword`, when the database refuses it.
    bool storeSettings(const QString& storedPassword);
    QVariantList shownSettings_;

    std::unique_ptr<Ui::TFormConfiguracion> ui_;
    TDataSource* source_ = nullptr;
    QList<DataEditor*> editors_;
    int currentPage_ = 0;
};
