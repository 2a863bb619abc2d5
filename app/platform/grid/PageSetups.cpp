/*
 * Stores one INI section per printout kind: paper width and height, a landscape flag and four
 * margins, all as integers in hundredths of a millimetre. Apply turns a section back into a
 * QPageLayout on the printer, and Keep writes a layout into its section. Keep loads the file
 * first, so the sections of other kinds survive. An empty file path makes Apply report nothing
 * chosen and Keep succeed without writing.
 */
#include "platform/grid/PageSetups.h"

#include "platform/data/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>

#include <cmath>
#include <utility>

namespace {

// Margins go out in hundredths of a millimetre: whole numbers that read the same in every locale.
int hundredths(double millimetres) { return int(std::lround(millimetres * 100)); }

}  // namespace

PageSetups::PageSetups(QString iniFile) : file_(std::move(iniFile)) {}

PageSetups PageSetups::OfDataFolder(const QString& dataPath) {
    // The set-ups live in LayoutImpresion.ini inside the folder.
    return PageSetups(dataPath.isEmpty() ? QString() : QDir(dataPath).filePath(QStringLiteral("LayoutImpresion.ini")));
}

bool PageSetups::Apply(const QString& kind, QPrinter& printer) const {
    IniFile ini;
    // Fails when there is no path, the file cannot be loaded, or the kind has no section.
    if (file_.isEmpty() || !ini.loadFromFile(file_) || !ini.sectionExists(kind)) return false;
    const int width = ini.readInteger(kind, QStringLiteral("Ancho")), height = ini.readInteger(kind, QStringLiteral("Alto"));
    // A non-positive width or height leaves the printer as it is.
    if (width <= 0 || height <= 0) return false;
    // Ancho 21000 and Alto 29700 give 210 × 297 mm; FuzzyMatch lets a size close to a standard one
    // be taken as that standard size.
    const QPageSize size(QSizeF(width / 100.0, height / 100.0), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    // Any non-zero Horizontal value means landscape.
    const auto orientation = ini.readInteger(kind, QStringLiteral("Horizontal")) ? QPageLayout::Landscape : QPageLayout::Portrait;
    const QMarginsF margins(ini.readInteger(kind, QStringLiteral("MargenIzquierdo")) / 100.0,
                            ini.readInteger(kind, QStringLiteral("MargenSuperior")) / 100.0,
                            ini.readInteger(kind, QStringLiteral("MargenDerecho")) / 100.0,
                            ini.readInteger(kind, QStringLiteral("MargenInferior")) / 100.0);
    printer.setPageLayout(QPageLayout(size, orientation, margins, QPageLayout::Millimeter));
    return true;
}

bool PageSetups::Keep(const QString& kind, const QPageLayout& layout, QString& error) const {
    if (file_.isEmpty()) return true;
    IniFile ini;
    // Other kinds stay as they are: a file that is there but cannot be read is never written over.
    if (!ini.loadFromFile(file_) && QFileInfo::exists(file_)) {
        // On failure `error` holds the file's path.
        error = file_;
        return false;
    }
    // Size and margins are read back in millimetres whatever unit the layout uses; for example,
    // 210 mm is written as 21000.
    const QSizeF paper = layout.pageSize().size(QPageSize::Millimeter);
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    ini.writeInteger(kind, QStringLiteral("Ancho"), hundredths(paper.width()));
    ini.writeInteger(kind, QStringLiteral("Alto"), hundredths(paper.height()));
    ini.writeInteger(kind, QStringLiteral("Horizontal"), layout.orientation() == QPageLayout::Landscape ? 1 : 0);
    ini.writeInteger(kind, QStringLiteral("MargenIzquierdo"), hundredths(margins.left()));
    ini.writeInteger(kind, QStringLiteral("MargenSuperior"), hundredths(margins.top()));
    ini.writeInteger(kind, QStringLiteral("MargenDerecho"), hundredths(margins.right()));
    ini.writeInteger(kind, QStringLiteral("MargenInferior"), hundredths(margins.bottom()));
    return ini.saveToFile(file_, error);
}
