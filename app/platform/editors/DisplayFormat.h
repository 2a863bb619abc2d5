#pragma once
// The display formats of the edit repository's items, in the user's locale; a number is
// read back by ReadTypedNumber (TypedNumber.h).
#include <QString>

QString FormatMoney(double value);      // ",0.00 €;-,0.00 €": brimMoney, brimMoneyTotal
QString FormatPercent(double value);    // "#0.## %": brimPercent2d
QString FormatCalc(double value);       // "#0.####" with thousands separators: brimCalcMoney
QString FormatFixed(double value, int decimals);   // brimInt (0)
QString FormatPlain(double value);      // brimFloat: as the language writes it, with the decimals it has
QString MailLink(const QString& address);          // brimMail opens "mailto:" + address
