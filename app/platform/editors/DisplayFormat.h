#pragma once
// The display formats of the edit repository's items, in the user's locale, and the
// reading back of what a number editor shows or the user types.
#include <QString>

QString FormatMoney(double value);      // ",0.00 €;-,0.00 €": brimMoney, brimMoneyTotal
QString FormatPercent(double value);    // "#0.## %": brimPercent2d
QString FormatCalc(double value);       // "#0.####" with thousands separators: brimCalcMoney
QString FormatFixed(double value, int decimals);   // brimFloat (6), brimInt (0)
QString MailLink(const QString& address);          // brimMail opens "mailto:" + address

// A number from "1.234,50 €", "12,5 %" or "7" as the locale writes them (or as C writes
// them, when the locale reads none); false when the text holds none.
bool ParseNumber(const QString& text, double& value);
