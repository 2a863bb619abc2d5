#pragma once
// The page set-up (paper, orientation, margins) the user chose for each kind of printout,
// kept in an INI file so that the next printout of that kind, in this run or after a
// restart, starts from it. A kind the user never set up keeps the program's own page.
#include <QPageLayout>
#include <QString>

class QPrinter;

class PageSetups {
public:
    explicit PageSetups(QString iniFile);   // empty: nothing is kept
    // The set-ups of the data folder `dataPath` (empty: nothing is kept).
    static PageSetups OfDataFolder(const QString& dataPath);

    // The printer takes the set-up chosen for `kind`; false when none was chosen.
    bool Apply(const QString& kind, QPrinter& printer) const;
    // Keeps `layout` for `kind`; false, with the reason in `error`, when the file cannot be written.
    bool Keep(const QString& kind, const QPageLayout& layout, QString& error) const;
    const QString& File() const { return file_; }

private:
    QString file_;
};
