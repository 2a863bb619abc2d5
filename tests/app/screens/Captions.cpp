/*
 * Looks for layout and wording faults in a window that is already shown, and reports them as text.
 * Each public function walks the window's child widgets, collects one message per fault in a
 * QStringList, and returns the messages joined by "; ", so an empty string means nothing was
 * found. ClippedCaptions measures single-line labels, buttons, group titles and header sections
 * against the size they were given. BadlyWrappedLabels lays wrapped labels out again line by line.
 * RibbonFaults activates every visible ribbon tab in turn and reuses ClippedCaptions on it, while
 * RepeatedCaptions and AlikeTranslations compare captions with each other rather than with sizes.
 */
#include "Captions.h"

#include "platform/shell/Ribbon.h"
#include "Settle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QHash>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolBar>

namespace {

// Joins the faults with "; ", giving an empty string when there are none.
std::string Joined(const QStringList& faults) { return faults.join(QStringLiteral("; ")).toStdString(); }

// A widget counts as shown only if it is visible within the window and wider than 1 pixel; widgets
// squeezed to width 0 or 1 are skipped.
bool ShownIn(const QWidget* w, const QWidget& window) { return w->isVisibleTo(&window) && w->width() > 1; }

// The captions a person tells commands and columns apart by.
QString Caption(const QString& text) { return QString(text).remove(u'&').simplified(); }

// Empty captions are ignored. Every repeat after the first adds a fault, so three equal captions
// give two faults.
void ExpectDistinct(QStringList& faults, const QString& where, const QStringList& captions) {
    QStringList seen;
    for (const QString& caption : captions) {
        if (caption.isEmpty()) continue;
        if (seen.contains(caption)) faults << QStringLiteral("%1 twice in %2").arg(caption, where);
        seen << caption;
    }
}

}  // namespace

// Compares the space each caption needs with the size its widget has, and reports a fault if
// either the width or the height is short. Labels that wrap or may be rich text are skipped here
// and left to BadlyWrappedLabels. For a single-line label the text size is increased by the
// contents margins and by twice margin() on each axis: for example, a 60x16 text with margins of 2
// and margin 1 needs 66x22.
std::string ClippedCaptions(QWidget& window) {
    QStringList clipped;
    const auto check = [&clipped](const QWidget* w, const QString& text, QSize needs, QSize has) {
        if (needs.width() > has.width() || needs.height() > has.height())
            clipped << QStringLiteral("%1 '%2' needs %3x%4, has %5x%6")
                           .arg(w->objectName(), text)
                           .arg(needs.width()).arg(needs.height()).arg(has.width()).arg(has.height());
    };
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!ShownIn(w, window)) continue;
        const QFontMetrics metrics = w->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty() || label->wordWrap() || Qt::mightBeRichText(text)) continue;
            // TextShowMnemonic measures the text as shown, with the & marks not counted as
            // characters.
            const QSize box = metrics.size(Qt::TextShowMnemonic, text);
            const QMargins margins = label->contentsMargins();
            const int frame = 2 * label->margin();
            check(label, text, box + QSize(margins.left() + margins.right() + frame, margins.top() + margins.bottom() + frame),
                  label->size());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty()) continue;
            // A button's sizeHint already includes the style's padding around the text, so it is
            // compared with the button's size directly.
            check(button, button->text(), button->sizeHint(), button->size());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            if (group->title().isEmpty()) continue;
            // Only the title's width plus 8 pixels is checked; a needed height of 0 can never
            // fail.
            check(group, group->title(), QSize(metrics.horizontalAdvance(group->title()) + 8, 0), group->size());
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            if (header->orientation() != Qt::Horizontal || !header->model()) continue;
            // PM_HeaderMargin is doubled, one margin for each side of a section's text.
            const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int section = 0; section < header->count(); ++section) {
                if (header->isSectionHidden(section)) continue;
                const QString text = header->model()->headerData(section, Qt::Horizontal).toString();
                check(header, text, QSize(metrics.horizontalAdvance(text) + margin, 0),
                      QSize(header->sectionSize(section), header->height()));
            }
        }
    }
    return Joined(clipped);
}

// Lays each wrapped plain-text label out again with its own font, at the width of its contents
// rect minus twice its margin. A line wider than that width by more than half a pixel holds a word
// that does not fit, and is reported as cut. Otherwise, a line that starts with : ; ? ! » or )
// after trimming is reported, because that punctuation should stay on the line before.
std::string BadlyWrappedLabels(QWidget& window) {
    QStringList faults;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!ShownIn(label, window) || !label->wordWrap() || label->text().isEmpty() || Qt::mightBeRichText(label->text()))
            continue;
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        const qreal width = label->contentsRect().width() - 2 * label->margin();
        // createLine is only valid between beginLayout and endLayout.
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const QString text = label->text().mid(line.textStart(), line.textLength()).trimmed();
            if (line.naturalTextWidth() > width + 0.5)
                faults << QStringLiteral("%1 cuts '%2'").arg(label->objectName(), text);
            else if (!text.isEmpty() && QStringLiteral(":;?!»)").contains(text.front()))
                faults << QStringLiteral("%1 starts a line with '%2'").arg(label->objectName(), text);
        }
        layout.endLayout();
    }
    return Joined(faults);
}

// Checks ribbons whose window is this one. A visible ribbon without its dxRibbonStrip scroll area
// ends the check at once with that single fault. Each visible tab is made active and given 30 ms
// to lay out. The tab then fails if the strip shows a horizontal scroll bar, if a visible group
// lies outside the strip's viewport, or if ClippedCaptions finds anything on the tab. The last
// visible tab stays active afterwards.
std::string RibbonFaults(QWidget& window) {
    QStringList faults;
    for (Ribbon* ribbon : window.findChildren<Ribbon*>()) {
        if (ribbon->window() != &window || !ribbon->isVisibleTo(&window)) continue;
        auto* strip = ribbon->findChild<QScrollArea*>(QStringLiteral("dxRibbonStrip"));
        if (!strip) return "a ribbon without its strip";
        for (RibbonTab* tab : ribbon->Tabs()) {
            if (!ribbon->IsTabVisible(tab)) continue;
            ribbon->SetActiveTab(tab);
            Settle(30);
            const QString where = ribbon->objectName() + u'/' + tab->objectName();
            if (strip->horizontalScrollBar()->isVisible()) faults << where + QStringLiteral(" scrolls");
            const QRect shown = strip->viewport()->rect();
            for (RibbonGroup* group : tab->Groups()) {
                if (!group->isVisibleTo(tab)) continue;
                // Puts the group's rectangle into viewport coordinates, so it can be tested
                // against the viewport's own rectangle.
                const QRect at(group->mapTo(strip->viewport(), QPoint(0, 0)), group->size());
                if (!shown.contains(at))
                    faults << QStringLiteral("%1 group '%2' at %3,%4 %5x%6 outside %7x%8")
                                  .arg(where, group->Caption()).arg(at.x()).arg(at.y()).arg(at.width())
                                  .arg(at.height()).arg(shown.width()).arg(shown.height());
            }
            if (const std::string cut = ClippedCaptions(*tab); !cut.empty())
                faults << where + QStringLiteral(": ") + QString::fromStdString(cut);
        }
    }
    return Joined(faults);
}

// Looks for captions that appear twice in one ribbon tab, toolbar or horizontal header. Caption
// removes & and collapses whitespace, so "&Guardar" and "Guardar" count as the same. Ribbon
// buttons are filtered by isHidden, not by visibility, so tabs that are not active are checked as
// well. Header faults are named after the header's parent widget.
std::string RepeatedCaptions(QWidget& window) {
    QStringList faults;
    for (Ribbon* ribbon : window.findChildren<Ribbon*>()) {
        for (RibbonTab* tab : ribbon->Tabs()) {
            QStringList captions;
            for (RibbonGroup* group : tab->Groups())
                for (QAbstractButton* button : group->findChildren<QAbstractButton*>())
                    if (!button->isHidden()) captions << Caption(button->text());   // a collapsed group's button or its commands
            ExpectDistinct(faults, tab->objectName(), captions);
        }
    }
    for (QToolBar* bar : window.findChildren<QToolBar*>()) {
        if (qobject_cast<Ribbon*>(bar->parentWidget())) continue;   // the quick access repeats the ribbon's commands
        QStringList captions;
        for (QAction* action : bar->actions())
            if (action->isVisible()) captions << Caption(action->text());
        ExpectDistinct(faults, bar->objectName(), captions);
    }
    for (QHeaderView* header : window.findChildren<QHeaderView*>()) {
        if (header->orientation() != Qt::Horizontal || !header->model()) continue;
        QStringList captions;
        for (int section = 0; section < header->count(); ++section)
            if (!header->isSectionHidden(section))
                captions << Caption(header->model()->headerData(section, Qt::Horizontal).toString());
        ExpectDistinct(faults, header->parentWidget() ? header->parentWidget()->objectName() : QString(), captions);
    }
    return Joined(faults);
}

// Gathers the distinct captions of labels that are not rich text and of tab bars, with & and
// colons removed, and asks translations for one text per language for each caption. Per language,
// each translation is mapped to the first caption that produced it. A later caption with the same
// translation is reported: if "A" and "B" both give "Date" in one language, the fault is "'A' and
// 'B' both read 'Date'". Empty translations are ignored.
std::string AlikeTranslations(QWidget& window, const std::function<QStringList(const QString&)>& translations) {
    QStringList sources;
    const auto add = [&sources](const QString& shown) {
        const QString caption = Caption(shown).remove(u':').trimmed();
        if (!caption.isEmpty() && !sources.contains(caption)) sources << caption;
    };
    for (QLabel* label : window.findChildren<QLabel*>())
        if (!Qt::mightBeRichText(label->text())) add(label->text());
    for (QTabBar* tabs : window.findChildren<QTabBar*>())
        for (int tab = 0; tab < tabs->count(); ++tab) add(tabs->tabText(tab));
    QStringList faults;
    std::vector<QHash<QString, QString>> sourceOf;   // per language: translation -> its source
    for (const QString& source : sources) {
        const QStringList cells = translations(source);
        // The per-language table grows to the longest list of translations seen, so a caption with
        // more languages than the ones before it still gets a map for each.
        if (sourceOf.size() < size_t(cells.size())) sourceOf.resize(size_t(cells.size()));
        for (qsizetype language = 0; language < cells.size(); ++language) {
            const QString shown = cells[language];
            if (shown.isEmpty()) continue;
            QHash<QString, QString>& seen = sourceOf[size_t(language)];
            if (seen.contains(shown))
                faults << QStringLiteral("'%1' and '%2' both read '%3'").arg(seen[shown], source, shown);
            else
                seen.insert(shown, source);
        }
    }
    return Joined(faults);
}

