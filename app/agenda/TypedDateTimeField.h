#pragma once
// The agenda editors' time fields as a person types into them: typing over the whole shown
// value starts at its first part, so "11:15" typed over a selected time is the time, instead
// of landing in whichever part the cursor was. (Dates are typed into TypedDateEdit.)
class QDateTimeEdit;

void MakeTypedDateTimeField(QDateTimeEdit* field);
