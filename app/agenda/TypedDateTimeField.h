#pragma once
// The event editor's date and time fields as a person types into them: typing over the whole
// shown value starts at its first part, so "11:15" or "08/03/2024" typed over a selected value
// is the value, instead of landing in whichever part the cursor was. Dates show the program
// language's short form with the whole year, so a typed year is never cut.
class QDateTimeEdit;

void MakeTypedDateTimeField(QDateTimeEdit* field);
