/*
 * Fills a country box and a province box from the data module and keeps them in step.
 * ListCountriesAndProvinces lists the countries, and the provinces of the country held in the
 * bound field. FollowChosenCountry relists both when master data changes, and it lists the
 * provinces of each country picked.
 */
#include "shell/CountryProvinceBoxes.h"

#include "shell/UnitDataModuleMain.h"
#include "platform/data/Field.h"
#include "platform/editors/DataEditors.h"

#include <QComboBox>

namespace {

void listProvinces(DbComboBox& province, const QVariant& countryName) {
    // With no data module, the box gets an empty list.
    province.SetItems(DataModuleMain ? DataModuleMain->ProvinceNames(countryName) : QStringList());
}

}  // namespace

void ListCountriesAndProvinces(DbComboBox& country, DbComboBox& province) {
    country.SetItems(DataModuleMain ? DataModuleMain->CountryNames() : QStringList());
    listProvinces(province, country.BoundField() ? country.BoundField()->value() : QVariant());
}

void FollowChosenCountry(DbComboBox& country, DbComboBox& province, std::function<bool()> rowEditable) {
    // Both connections take the province box as context, so they end when that box is destroyed;
    // the lambdas hold references to both boxes.
    if (DataModuleMain)
        QObject::connect(DataModuleMain, &TDataModuleMain::MasterDataChanged, &province,
                         [&country, &province] { ListCountriesAndProvinces(country, province); });
    // The country box has already written its choice into the row.
    QObject::connect(country.ComboBox(), &QComboBox::activated, &province,
                     [&country, &province, rowEditable = std::move(rowEditable)] {
                         // A missing rowEditable counts as editable.
                         if (!rowEditable || rowEditable()) province.SetEditValue(QVariant());
                         listProvinces(province, country.EditValue());
                     });
}
