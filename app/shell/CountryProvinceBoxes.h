#pragma once
// A window's country box and the box of that country's provinces. The country box lists
// every stored country, the province box the provinces of the country the row holds; both
// are stored by name, once for every language, and read from the data module's queries.
// A country the user chooses lists its provinces, and empties the row's province when
// `rowEditable` says the row may change (always, when it is empty). Both lists follow the
// countries and provinces as any window changes them.
#include <functional>

class DbComboBox;

void ListCountriesAndProvinces(DbComboBox& country, DbComboBox& province);
void FollowChosenCountry(DbComboBox& country, DbComboBox& province, std::function<bool()> rowEditable = {});
