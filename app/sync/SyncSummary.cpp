/*
 * Builds the text a synchronisation run reports at its end. Sections gathers translated headings,
 * each with its lines, and drops any heading whose list is empty. EventSyncSummary and
 * ContactSyncSummary each fill the counts sentence first, then add their sections in a fixed
 * order. SyncSummary::message later joins how the run ended, the counts and the sections with
 * blank lines between them.
 */
#include "sync/SyncSummary.h"

#include "shell/MessageDlg.h"
#include "platform/pim/ContactSync.h"
#include "platform/pim/EventSync.h"

#include <algorithm>

namespace {

// Items are listed in the order of their names, as the user looks them up.
bool ByName(const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; }

// Takes the list by value and sorts the copy. A stable sort keeps names that compare equal in
// their incoming order.
QStringList Sorted(QStringList names) {
    std::stable_sort(names.begin(), names.end(), ByName);
    return names;
}

class Sections {
public:
    explicit Sections(const SyncTranslate& translate) : translate_(translate) {}

    // Headings are Spanish UTF-8 literals and are translated just before use.
    QString text(const char* spanish) const { return translate_(QString::fromUtf8(spanish)); }

    void add(const QString& heading, const QStringList& lines) {
        // An empty list adds nothing, so a heading never appears without items.
        if (!lines.isEmpty()) sections_ << heading + u'\n' + lines.join(u'\n');
    }
    void add(const char* heading, const QStringList& lines) { add(text(heading), lines); }

    // Each item by its name, and under it each field that gave way with the value lost.
    void add(const char* heading, QList<ReplacedItem> items) {
        // The items are a copy and are sorted by name. The field values under each item keep their
        // own order.
        std::stable_sort(items.begin(), items.end(),
                         [](const ReplacedItem& a, const ReplacedItem& b) { return ByName(a.name, b.name); });
        QStringList lines;
        for (const ReplacedItem& item : std::as_const(items)) {
            lines << item.name;
            for (const ReplacedValue& value : item.values)
                lines << QStringLiteral("    ") + text("%1: «%2»").arg(translate_(value.field), value.lost);
        }
        add(heading, lines);
    }

    // A single line added as its own section, with no check for empty text.
    void add(const QString& line) { sections_ << line; }
    QStringList done() const { return sections_; }

private:
    // A reference only: Sections must not outlive the translate function it was given.
    const SyncTranslate& translate_;
    QStringList sections_;
};

}  // namespace

// With ended "Terminado", counts C and sections S1 and S2, this gives
// "Terminado\n\nC\n\nS1\n\nS2". With no sections, nothing follows C. An empty ended still leaves
// the leading blank line.
QString SyncSummary::message(const QString& ended) const {
    return QStringList({ended, counts}).join(QStringLiteral("\n\n")) +
           (sections.isEmpty() ? QString() : QStringLiteral("\n\n") + sections.join(QStringLiteral("\n\n")));
}

SyncSummary EventSyncSummary(bool import, const EventSyncOutcome& outcome, const SyncTranslate& translate) {
    Sections sections(translate);
    SyncSummary summary;
    // Import reports created and updated, and says nothing was sent. Export also reports taken.
    // The numbers fill the %d markers in the order given.
    summary.counts =
        import ? WithNumbers(sections.text("Elementos nuevos tomados del otro calendario: %d; cambiados: %d. La "
                                           "importación no le envía nada."),
                             {outcome.created, outcome.updated})
               : WithNumbers(sections.text("Elementos nuevos enviados al otro calendario: %d; cambiados: %d; tomados de él: %d."),
                             {outcome.created, outcome.updated, outcome.taken});
    sections.add("Cambiados aquí y en el otro calendario; el cambio del otro calendario era más reciente y ha "
                 "sustituido al hecho aquí. Valores de aquí que se han perdido:",
                 outcome.replacedHere);
    sections.add("Cambiados aquí y en el otro calendario; el cambio hecho aquí era más reciente y ha sustituido al "
                 "del otro calendario. Valores del otro calendario que se han perdido:",
                 outcome.replacedThere);
    // Names the command in the other direction, so the messages can tell the user which one will
    // carry what this run left.
    const QString otherCommand =
        sections.text(import ? "Exportar a Microsoft Outlook" : "Importar de Microsoft Outlook");
    // The heading is built and translated here because %1 must be filled, so the QString overload
    // of add is used.
    sections.add(import ? sections.text("Cambiados aquí y en el otro calendario; el cambio hecho aquí es más reciente: "
                                        "la importación no lo ha tocado, y «%1» lo enviará y sustituirá el del otro "
                                        "calendario:")
                              .arg(otherCommand)
                        : sections.text("Cambiados aquí y en el otro calendario; el cambio del otro calendario es más "
                                        "reciente: la exportación no lo ha tocado, y «%1» lo tomará y sustituirá el "
                                        "hecho aquí:")
                              .arg(otherCommand),
                 Sorted(outcome.bothChangedLeft));
    // A line of its own, and only when something was left. WithNumbers fills %d first, then %1
    // still gets the other command's name.
    if (outcome.left > 0)
        sections.add(WithNumbers(import ? sections.text("Elementos nuevos o cambiados aquí que «%1» enviará: %d.")
                                                 : sections.text("Elementos nuevos o cambiados en el otro calendario que "
                                                                 "«%1» tomará: %d."),
                                          {outcome.left})
                                  .arg(otherCommand));
    sections.add("Borrados en el otro calendario y conservados aquí; puede borrarlos aquí también:",
                 Sorted(outcome.deletedThere));
    sections.add("Borrados aquí y todavía en el otro calendario; no se vuelven a tomar:", Sorted(outcome.deletedHere));
    // Refused and unreadable items stay in the order the outcome lists them; they are not sorted.
    sections.add("El otro calendario ha rechazado estos elementos:", outcome.refused);
    sections.add("No se han podido leer estos elementos del otro calendario:", outcome.unreadable);
    sections.add("Algunos avisos del otro calendario no caben en la agenda y no se han importado:", outcome.alarmsNotHeld);
    sections.add("Algunos eventos del otro calendario están planificados con un contacto que esta base de datos no "
                 "tiene; se han tomado sin contacto:",
                 outcome.contactsNotHeld);
    // The three made-twice sections are all sorted by name. They differ only in whether the two
    // copies were merged, both kept, or only the local one kept.
    sections.add("Hechos a la vez aquí y en otro equipo, como el cumpleaños de un contacto, y ahora uno solo: el evento "
                 "de aquí sigue al elemento del otro equipo, y el de aquí se ha quitado del otro calendario:",
                 Sorted(outcome.madeTwiceMerged));
    sections.add("Hechos a la vez aquí y en otro equipo, como el cumpleaños de un contacto; el elemento de aquí ha "
                 "cambiado desde que se hizo o no se ha podido quitar, y se conservan los dos, aquí y en el otro "
                 "calendario:",
                 Sorted(outcome.madeTwiceKept));
    sections.add("Hechos a la vez aquí y en otro equipo, como el cumpleaños de un contacto; se conserva el de aquí, y el "
                 "del otro equipo no se toma (lo quita el equipo que lo hizo, si nadie lo ha cambiado):",
                 Sorted(outcome.madeTwiceLeft));
    sections.add("Algunos eventos del otro calendario tienen adjuntos por dirección, que la agenda no guarda y el otro "
                 "calendario conserva:",
                 outcome.attachmentsByAddress);
    summary.sections = sections.done();
    return summary;
}

// Contacts have no direction flag and no sections for changes left to another command, duplicates
// or attachments. There are only the counts, the replaced values, the deletions and the failures.
SyncSummary ContactSyncSummary(const ContactSyncOutcome& outcome, const SyncTranslate& translate) {
    Sections sections(translate);
    SyncSummary summary;
    // Sent comes before received, matching the order of the two %d markers.
    summary.counts = WithNumbers(
        sections.text("Contactos enviados a la otra libreta de direcciones: %d; tomados de ella: %d."),
        {outcome.sent, outcome.received});
    sections.add("Cambiados aquí y en la otra libreta de direcciones; el cambio de la otra libreta era más reciente y "
                 "ha sustituido al hecho aquí. Valores de aquí que se han perdido:",
                 outcome.replacedHere);
    sections.add("Cambiados aquí y en la otra libreta de direcciones; el cambio hecho aquí era más reciente y ha "
                 "sustituido al de la otra libreta. Valores de la otra libreta que se han perdido:",
                 outcome.replacedThere);
    sections.add("Borrados en la otra libreta de direcciones y conservados aquí; puede borrarlos aquí también:",
                 Sorted(outcome.deletedThere));
    sections.add("Borrados aquí y todavía en la otra libreta de direcciones; no se vuelven a tomar:",
                 Sorted(outcome.deletedHere));
    sections.add("La otra libreta de direcciones ha rechazado estos elementos:", outcome.refused);
    sections.add("No se han podido leer estos elementos de la otra libreta de direcciones:", outcome.unreadable);
    summary.sections = sections.done();
    return summary;
}
