#pragma once
// What the record forms of the small tables (activities, contact classes, countries,
// provinces) share: a fixed single border with the system menu and minimize box, OK
// and Cancel, the source "DataSourceMaster" the list binds to its buffer, and the
// numbering of new rows of the per-language tables.
class TDataSource;
class QPushButton;
class QString;
class TBrimDBForm;
struct MasterDataTable;

TDataSource* SetUpMasterDataForm(TBrimDBForm& form, QPushButton* ok, QPushButton* cancel);

// While a row is inserted: its ID_IDIOMAS becomes the current language and `key` the
// next number among that language's rows of `table` ("1" when it has none yet), past every
// number the table's holders still hold.
void NumberNewRowInLanguage(TBrimDBForm& form, const MasterDataTable& table, const QString& key);

// While a row is inserted: its ID_IDIOMAS becomes "ES", whatever the language.
void StoreNewRowInSpanish(TBrimDBForm& form);
