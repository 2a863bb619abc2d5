/*
 * Turns a contact's column values into vCard 3.0 text and back. Writing escapes each value, folds
 * each line with AppendFoldedLine and rebuilds N from Nombre and the card's previous N, so an N
 * that still spells the name stays untouched; unmapped lines the card held are appended as they
 * came. Reading converts the bytes to UTF-8, unfolds the lines, splits each into name, TYPE values
 * and raw value, and maps the first property of each kind to its column, keeping later ones of
 * that kind and unknown ones whole in otherLines. Nombre comes from FN, else from N, unless the
 * card reads as a company's.
 */
#include "VCard.h"

#include "platform/data/DataText.h"
#include "platform/pim/PropertyText.h"
#include "platform/pim/TextEncoding.h"


namespace {

// Counted on unfolded lines, checked after each one is added, next to the byte limit.
constexpr int kMaxLines = 10000;

// Escapes backslash, semicolon and comma, and turns each line end into \n; in a CR LF pair the CR
// is skipped, so the pair gives one \n. Example: "a;b\r\nc" becomes "a\;b\nc".
QString Escaped(const QString& value) {
    QString out;
    out.reserve(value.size() + 4);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == u';') out += QStringLiteral("\\;");
        else if (c == u',') out += QStringLiteral("\\,");
        else if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') continue;
        else if (c == u'\n' || c == u'\r') out += QStringLiteral("\\n");
        else out += c;
    }
    return out;
}

// A value split at its unescaped separators, each part read as PropertyText.
QStringList Parts(const QString& value, QChar separator) {
    QStringList parts;
    qsizetype from = 0;
    // The loop runs one past the end so the last part is emitted, and an empty value gives one
    // empty part; a backslash skips the character after it, so an escaped separator does not
    // split, unless it is the last character. Example: "a\;b;c" split at ';' gives "a;b" and "c".
    for (qsizetype i = 0; i <= value.size(); ++i) {
        if (i + 1 < value.size() && value[i] == u'\\') {
            ++i;
        } else if (i == value.size() || value[i] == separator) {
            parts << PropertyText(QStringView(value).sliced(from, i - from));
            from = i + 1;
        }
    }
    return parts;
}

// The name N spells, in the order it is said: prefix, given, additional, family, suffix.
QString SpokenName(const QString& structured) {
    const QStringList parts = Parts(structured, u';');
    QStringList said;
    // N's fields are family, given, additional, prefix, suffix; taking 3, 1, 2, 0, 4 reads them as
    // said, each split further at commas. Example: "Pérez;Ana;;Dra.;" gives "Dra. Ana Pérez".
    for (const int part : {3, 1, 2, 0, 4})
        for (const QString& word : Parts(parts.value(part), u','))
            if (!word.trimmed().isEmpty()) said << word.trimmed();
    return said.join(u' ');
}

// N for `name`, given the card's N so far (`previous`, escaped). While the name is the one N
// spells, with or without its prefix and suffix, N stays as it is. A changed name keeps the
// parts of the old N it still starts or ends with (prefix, given or family name, suffix); what
// it does not tell apart is the given name. Nombre is one field, never told in parts, so
// splitting it otherwise would make a family name of words that may be none ("Höfliche
// Bäckerei Weißgerber").
QString StructuredName(const QString& name, const QString& previous) {
    // Blanks are collapsed on both sides, so spacing alone never counts as a change.
    QString rest = name.simplified();
    const QStringList parts = Parts(previous, u';');
    const auto part = [&](int at) { return parts.value(at).simplified(); };
    QString prefix = part(3), suffix = part(4);
    if (!previous.isEmpty()) {
        QStringList core;
        for (const int at : {1, 2, 0})
            if (!part(at).isEmpty()) core << part(at);
        const QString bare = core.join(u' ');
        // Example: with previous "Pérez;Ana;;Dra.;", both "Dra. Ana Pérez" and "Ana Pérez" keep N
        // as it was.
        if (rest == SpokenName(previous) || rest == bare) return previous;
    }
    // Each matcher takes a whole word run off the front or back of rest and says whether it did;
    // an empty part never matches, and "Ana" does not match the start of "Anabel".
    const auto startsWith = [&](const QString& word) {
        if (word.isEmpty() || !(rest == word || rest.startsWith(word + u' '))) return false;
        rest = rest.mid(word.size()).trimmed();
        return true;
    };
    const auto endsWith = [&](const QString& word) {
        if (word.isEmpty() || !(rest == word || rest.endsWith(u' ' + word))) return false;
        rest.chop(word.size());
        rest = rest.trimmed();
        return true;
    };
    // Prefix and suffix go first, then the family or given name. Example: "Dra. Ana López" after
    // "Pérez;Ana;;Dra.;" drops "Dra.", does not end in "Pérez", starts with "Ana", so it gives
    // "López;Ana;;Dra.;".
    const bool saysPrefix = startsWith(prefix);
    const bool saysSuffix = endsWith(suffix);
    const QString named = rest;
    QString family, given;
    // A part that would take the whole rest does not count, so a name that is only the old family
    // name falls to the last case.
    if (endsWith(part(0)) && !rest.isEmpty()) {
        family = part(0);
        given = rest;
    } else if (rest = named; startsWith(part(1)) && !rest.isEmpty()) {
        given = part(1);
        family = rest;
    } else {
        // Another name: the old one's title stays only where the name says it.
        given = named;
        // Example: "Juan Ruiz" after "Pérez;Ana;;Dra.;" becomes the given name with no prefix,
        // since it does not say "Dra.".
        if (!saysPrefix) prefix.clear();
        if (!saysSuffix) suffix.clear();
    }
    // A rebuilt N always leaves the additional name empty; each part is escaped again, since Parts
    // gave it unescaped.
    return QStringList{Escaped(family), Escaped(given), QString(), Escaped(prefix), Escaped(suffix)}.join(u';');
}

struct Property {
    QString name;           // upper case, without group
    QStringList types;      // upper case
    QString value;          // raw (escaped)
};

// The first colon outside double quotes ends the head, so a quoted parameter may hold a colon; a
// line with no such colon, or starting with one, is no property.
bool ParseLine(const QString& line, Property& property) {
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"') quoted = !quoted;
        else if (line[i] == u':' && !quoted) { colon = i; break; }
    }
    if (colon <= 0) return false;
    QStringList head = line.left(colon).split(u';');
    QString name = head.takeFirst().toUpper();
    // A group prefix such as "item1." is dropped from the name.
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0) name = name.mid(dot + 1);
    property.name = name;
    property.types.clear();
    for (const QString& parameter : head) {
        const qsizetype eq = parameter.indexOf(u'=');
        // A parameter without '=' counts as a bare TYPE value; any other parameter is ignored.
        // Example: TEL;WORK;TYPE=voice,"fax" gives the types WORK, VOICE and FAX.
        const QString key = eq < 0 ? QStringLiteral("TYPE") : parameter.left(eq).toUpper();
        if (key != QLatin1String("TYPE")) continue;
        for (const QString& type : (eq < 0 ? parameter : parameter.mid(eq + 1)).split(u','))
            property.types << type.trimmed().remove(u'"').toUpper();
    }
    // The value stays raw; each mapping decides how to unescape it.
    property.value = line.mid(colon + 1);
    return true;
}

}  // namespace

// Built once on first use and handed out by reference.
const QStringList& ContactCardColumns() {
    static const QStringList columns = {
        "NombreComercial", "Nombre", "Direccion", "CodigoPostal", "Ciudad", "Provincia", "NIF", "Telefono",
        "Movil", "Fax", "Web", "Email", "Pais", "Observaciones", "Cargo", "Conyuge"};
    return columns;
}

QByteArray WriteVCard(const ContactCard& card, const QString& uid) {
    const auto v = [&](const char* column) { return card.values.value(QString::fromLatin1(column)); };
    // FN falls back to NombreComercial when Nombre is empty, while N is built from Nombre alone.
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    AppendFoldedLine(out, QStringLiteral("UID:") + Escaped(uid));
    const QString shown = !v("Nombre").isEmpty() ? v("Nombre") : v("NombreComercial");
    AppendFoldedLine(out, QStringLiteral("FN:") + Escaped(shown));
    // With Nombre empty and no previous N, N is written as four bare semicolons.
    AppendFoldedLine(out, QStringLiteral("N:") + StructuredName(v("Nombre"), card.structuredName));
    // An empty column writes no line at all.
    const auto property = [&](const QString& head, const char* column) {
        if (!v(column).isEmpty()) AppendFoldedLine(out, head + u':' + Escaped(v(column)));
    };
    property(QStringLiteral("ORG"), "NombreComercial");
    // One ADR is written when any address column is set; its first two fields stay empty, matching
    // the positions ReadVCard reads.
    if (!(v("Direccion") + v("Ciudad") + v("Provincia") + v("CodigoPostal") + v("Pais")).isEmpty())
        AppendFoldedLine(out, QStringLiteral("ADR;TYPE=WORK:;;%1;%2;%3;%4;%5")
                      .arg(Escaped(v("Direccion")), Escaped(v("Ciudad")), Escaped(v("Provincia")),
                           Escaped(v("CodigoPostal")), Escaped(v("Pais"))));
    property(QStringLiteral("TEL;TYPE=WORK,VOICE"), "Telefono");
    property(QStringLiteral("TEL;TYPE=CELL"), "Movil");
    property(QStringLiteral("TEL;TYPE=WORK,FAX"), "Fax");
    property(QStringLiteral("URL"), "Web");
    property(QStringLiteral("EMAIL;TYPE=INTERNET"), "Email");
    property(QStringLiteral("NOTE"), "Observaciones");
    property(QStringLiteral("TITLE"), "Cargo");
    property(QStringLiteral("X-PLANDORA-NIF"), "NIF");
    property(QStringLiteral("X-PLANDORA-CONYUGE"), "Conyuge");
    if (card.birthday.isValid()) AppendFoldedLine(out, QStringLiteral("BDAY:") + card.birthday.toString(QStringLiteral("yyyy-MM-dd")));
    // Lines kept on reading, surplus ones of a mapped kind included, are written back as they
    // came, after the mapped ones.
    for (const QString& line : card.otherLines) AppendFoldedLine(out, line);
    out += "END:VCARD\r\n";
    return out;
}

bool ReadVCard(const QByteArray& bytes, ContactCard& card, QString& error) {
    const QByteArray text = AsUtf8Text(bytes);
    // Measured after conversion, so a UTF-16 card counts by its UTF-8 length; the limit shows as
    // 1024 KiB.
    if (text.size() > kMaxVCardBytes) {
        error = DataText(QStringLiteral("La tarjeta ocupa más de %1 KiB.")).arg(kMaxVCardBytes >> 10);
        return false;
    }
    if (text.contains('\0')) {
        error = DataText(QStringLiteral("La tarjeta contiene bytes nulos: no es texto."));
        return false;
    }
    QStringList lines;
    for (const QByteArray& raw : text.split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(u'\r')) line.chop(1);
        // A line starting with a blank or tab continues the previous one, less that one character;
        // an empty line is dropped, and a continuation with nothing before it starts a line of its
        // own.
        if ((line.startsWith(u' ') || line.startsWith(u'\t')) && !lines.isEmpty()) lines.back() += line.mid(1);
        else if (!line.isEmpty()) lines << line;
        if (lines.size() > kMaxLines) {
            error = DataText(QStringLiteral("La tarjeta tiene más de %1 líneas.")).arg(kMaxLines);
            return false;
        }
    }
    // A U+FEFF still at the start of the first line is removed before BEGIN:VCARD is looked for.
    if (!lines.isEmpty() && lines.front().startsWith(QChar(0xFEFF))) lines.front().remove(0, 1);
    if (lines.isEmpty() || lines.front().trimmed().compare(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive) != 0) {
        error = DataText(QStringLiteral("El elemento no es una vCard (no empieza por BEGIN:VCARD)."));
        return false;
    }
    ContactCard read;
    QString fullName;
    Property p;
    bool ended = false;
    // Only lines up to the first END are read, and a line that does not parse is dropped, not
    // kept.
    for (const QString& line : lines.mid(1)) {
        if (!ParseLine(line, p)) continue;
        if (p.name == QLatin1String("END")) { ended = true; break; }
        // The first of a kind fills its column; more of the same kind are kept as they came,
        // so updating the card loses none of them.
        bool taken = true;
        // `set` never overwrites: a column already filled sends the whole line to otherLines.
        const auto set = [&](const char* column, const QString& value) {
            if (read.values.contains(QString::fromLatin1(column))) taken = false;
            else read.values.insert(QString::fromLatin1(column), value);
        };
        // Only ORG's first component becomes NombreComercial.
        if (p.name == QLatin1String("ORG")) set("NombreComercial", Parts(p.value, u';').value(0));
        else if (p.name == QLatin1String("N") && read.structuredName.isEmpty()) read.structuredName = p.value;
        else if (p.name == QLatin1String("FN") && fullName.isEmpty()) fullName = PropertyText(p.value);
        else if (p.name == QLatin1String("UID") && read.uid.isEmpty()) read.uid = PropertyText(p.value.trimmed());
        else if (p.name == QLatin1String("ADR")) {
            // An address is taken whole or not at all, so a second ADR never fills columns the
            // first left empty.
            if (read.values.contains(QStringLiteral("Direccion"))) {
                taken = false;
            } else {
                const QStringList parts = Parts(p.value, u';');
                set("Direccion", parts.value(2));
                set("Ciudad", parts.value(3));
                set("Provincia", parts.value(4));
                set("CodigoPostal", parts.value(5));
                set("Pais", parts.value(6));
            }
        } else if (p.name == QLatin1String("TEL")) {
            set(p.types.contains(QLatin1String("CELL")) ? "Movil" : p.types.contains(QLatin1String("FAX")) ? "Fax" : "Telefono",
                PropertyText(p.value));
        } else if (p.name == QLatin1String("URL")) set("Web", PropertyText(p.value));
        else if (p.name == QLatin1String("EMAIL")) set("Email", PropertyText(p.value));
        else if (p.name == QLatin1String("NOTE")) set("Observaciones", PropertyText(p.value));
        else if (p.name == QLatin1String("TITLE")) set("Cargo", PropertyText(p.value));
        else if (p.name == QLatin1String("X-PLANDORA-NIF")) set("NIF", PropertyText(p.value));
        else if (p.name == QLatin1String("X-PLANDORA-CONYUGE")) set("Conyuge", PropertyText(p.value));
        else if (p.name == QLatin1String("BDAY")) {
            // Accepts "1980-05-17" with anything after its tenth character ignored, and "19800517"
            // likewise after its eighth.
            const QString value = p.value.trimmed();
            read.birthday = QDate::fromString(value.left(10), QStringLiteral("yyyy-MM-dd"));
            if (!read.birthday.isValid()) read.birthday = QDate::fromString(value.left(8), QStringLiteral("yyyyMMdd"));
            // Kept as it came, so that writing the card back loses nothing.
            if (!read.birthday.isValid()) {
                // The reason goes to notTaken and the line to otherLines.
                read.notTaken << QStringLiteral("BDAY %1: %2").arg(value, DataText(QStringLiteral("no es una fecha.")));
                taken = false;
            }
        } else if (p.name == QLatin1String("VERSION") || p.name == QLatin1String("N") || p.name == QLatin1String("FN") ||
                   p.name == QLatin1String("UID") || p.name == QLatin1String("BEGIN") || p.name == QLatin1String("REV") || p.name == QLatin1String("PRODID")) {
        } else {
            // An unknown property is kept whole for writing back.
            taken = false;
        }
        if (!taken) read.otherLines << line;
    }
    // A card without END is refused even when all its lines were read.
    if (!ended) {
        error = DataText(QStringLiteral("La vCard no tiene END:VCARD."));
        return false;
    }
    // The name as the card shows it, N's when FN is missing; a company's card, whose FN is
    // its ORG and whose N is empty, names no person.
    const QString spoken = SpokenName(read.structuredName);
    const auto plain = [](QString text) {   // line ends of any kind alike, no blanks around
        return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n').trimmed();
    };
    // Example: FN "Talleres Gómez" with the same ORG and no N leaves Nombre unset.
    const bool company =
        spoken.isEmpty() && plain(fullName) == plain(read.values.value(QStringLiteral("NombreComercial")));
    // Otherwise a non-blank FN wins, trimmed, over N's spelling.
    const QString name = company ? QString() : !fullName.trimmed().isEmpty() ? fullName.trimmed() : spoken;
    // An empty name inserts no Nombre, so the column stays absent rather than empty.
    if (!name.isEmpty()) read.values.insert(QStringLiteral("Nombre"), name);
    // `card` is replaced only here; each earlier return leaves it as it was.
    card = std::move(read);
    return true;
}
