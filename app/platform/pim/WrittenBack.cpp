#include "platform/pim/WrittenBack.h"

#include "platform/pim/PropertyText.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <vector>

namespace {

// Components nest a few deep (VCALENDAR, VEVENT, VALARM; VTIMEZONE, STANDARD): more is
// not an item the agenda wrote, and is written as ours.
constexpr int kMaxWrittenBackDepth = 8;

struct ContentLine {
    QString text;        // unfolded
    QString name;        // upper case, without group
    QString compared;    // what tells two lines apart: value and the parameters that give it its meaning
    QString tzid;
    QString value;
};

struct Component {
    QString name;
    QString begin, end;
    struct Entry {
        bool child = false;
        size_t at = 0;   // into lines or children
    };
    std::vector<Entry> entries;
    std::vector<ContentLine> lines;
    std::vector<Component> children;
};

ContentLine LineOf(const QString& text) {
    ContentLine line;
    line.text = text;
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'"') quoted = !quoted;
        else if (text[i] == u':' && !quoted) {
            colon = i;
            break;
        }
    }
    const QString head = colon < 0 ? text : text.left(colon);
    line.value = colon < 0 ? QString() : text.mid(colon + 1);
    QStringList parameters = head.split(u';');
    line.name = parameters.takeFirst().trimmed().toUpper();
    if (const qsizetype dot = line.name.lastIndexOf(u'.'); dot >= 0) line.name = line.name.mid(dot + 1);
    QString valueType;
    for (const QString& parameter : std::as_const(parameters)) {
        const qsizetype eq = parameter.indexOf(u'=');
        const QString key = parameter.left(eq).trimmed().toUpper();
        QString given = eq < 0 ? QString() : parameter.mid(eq + 1);
        given.remove(u'"');
        if (key == QLatin1String("TZID")) line.tzid = given;
        else if (key == QLatin1String("VALUE")) valueType = given.toUpper();
    }
    line.compared = line.name + u'\x1f' + valueType + u'\x1f' + line.tzid + u'\x1f' + line.value;
    return line;
}

QStringList Unfolded(const QByteArray& text) {
    QStringList lines;
    for (QByteArray raw : text.split('\n')) {
        if (raw.endsWith('\r')) raw.chop(1);
        if ((raw.startsWith(' ') || raw.startsWith('\t')) && !lines.isEmpty()) lines.back() += QString::fromUtf8(raw.mid(1));
        else if (!raw.trimmed().isEmpty()) lines << QString::fromUtf8(raw);
    }
    if (!lines.isEmpty() && lines.front().startsWith(QChar(0xFEFF))) lines.front().remove(0, 1);
    return lines;
}

bool IsMark(const ContentLine& line, const char* mark) { return line.name == QLatin1String(mark); }

// Reads the component that starts at lines[at] (a BEGIN line), leaving `at` past its END.
bool ReadComponent(const QStringList& lines, qsizetype& at, int depth, Component& component) {
    if (depth > kMaxWrittenBackDepth) return false;
    const ContentLine begin = LineOf(lines[at]);
    component.name = begin.value.trimmed().toUpper();
    component.begin = lines[at++];
    while (at < lines.size()) {
        const ContentLine line = LineOf(lines[at]);
        if (IsMark(line, "END")) {
            if (line.value.trimmed().toUpper() != component.name) return false;
            component.end = lines[at++];
            return true;
        }
        if (IsMark(line, "BEGIN")) {
            Component child;
            if (!ReadComponent(lines, at, depth + 1, child)) return false;
            component.entries.push_back({true, component.children.size()});
            component.children.push_back(std::move(child));
        } else {
            component.entries.push_back({false, component.lines.size()});
            component.lines.push_back(line);
            ++at;
        }
    }
    return false;
}

// The one component a text holds; false when it holds anything else.
bool ReadItem(const QByteArray& text, Component& item) {
    const QStringList lines = Unfolded(text);
    qsizetype at = 0;
    return !lines.isEmpty() && IsMark(LineOf(lines.front()), "BEGIN") && ReadComponent(lines, at, 0, item) &&
           at == lines.size();
}

// What the agenda writes of each kind of item.
struct Ownership {
    // The properties of a component the agenda writes.
    bool (*owns)(const QString& component, const QString& property);
    // A child component's identity among its parent's, when the agenda writes that kind;
    // `place` counts the children of its kind before it. Empty for one the agenda never writes.
    QString (*identity)(const Component& child, int place);
    // The kinds the agenda writes whole: one `ours` no longer holds goes.
    bool (*dropped)(const QString& component);
    // Properties that say one thing together (an end, or a length; a rule and its extra
    // dates): when the agenda changed one of them, it writes all of them. Those that say
    // when the component was revised (kRevision) are written when anything else is.
    QString (*meaning)(const QString& property);
};

const QString kRevision = QStringLiteral("revision");

QString PropertyValue(const Component& component, const char* name) {
    for (const ContentLine& line : component.lines)
        if (IsMark(line, name)) return line.value.trimmed();
    return {};
}

// The instant an occurrence of a series replaces, alike however each side writes it.
QString OccurrenceIdentity(const Component& event) {
    for (const ContentLine& line : event.lines) {
        if (!IsMark(line, "RECURRENCE-ID")) continue;
        const QString value = line.value.trimmed();
        if (!value.contains(u'T')) return QStringLiteral("date ") + value;
        const QString format = QStringLiteral("yyyyMMdd'T'HHmmss");
        QDateTime time = QDateTime::fromString(value.left(15), format);
        if (!time.isValid()) return value;
        if (value.endsWith(u'Z')) time.setTimeZone(QTimeZone::utc());
        else if (const QTimeZone zone(line.tzid.toUtf8()); !line.tzid.isEmpty() && zone.isValid()) time.setTimeZone(zone);
        else return line.tzid + u':' + value;   // floating, or a zone nobody here knows: as written
        return time.toUTC().toString(format) + u'Z';
    }
    return QStringLiteral("series");
}

const Ownership kEventOwnership = {
    [](const QString& component, const QString& property) {
        static const QSet<QString> event = {
            "UID",     "DTSTAMP", "DTSTART", "DTEND",    "DURATION",      "SUMMARY", "LOCATION",      "DESCRIPTION",
            "TRANSP",  "STATUS",  "PRIORITY", "LAST-MODIFIED", "RRULE", "RDATE", "EXRULE", "EXDATE", "RECURRENCE-ID"};
        if (component == QLatin1String("VEVENT")) return event.contains(property) || property.startsWith(QLatin1String("X-PLANDORA-"));
        // An alarm's action and text are the other side's: the agenda holds only when it rings.
        return component == QLatin1String("VALARM") && property == QLatin1String("TRIGGER");
    },
    [](const Component& child, int place) {
        if (child.name == QLatin1String("VEVENT")) return OccurrenceIdentity(child);
        if (child.name == QLatin1String("VTIMEZONE")) return PropertyValue(child, "TZID");
        // The agenda holds one reminder: the first alarm.
        if (child.name == QLatin1String("VALARM") && place == 0) return QStringLiteral("reminder");
        return QString();
    },
    [](const QString& component) { return component == QLatin1String("VEVENT") || component == QLatin1String("VALARM"); },
    [](const QString& property) {
        if (property == QLatin1String("DURATION")) return QStringLiteral("DTEND");
        if (property == QLatin1String("RDATE") || property == QLatin1String("EXRULE")) return QStringLiteral("RRULE");
        if (property == QLatin1String("DTSTAMP") || property == QLatin1String("LAST-MODIFIED")) return kRevision;
        return property;
    },
};

const Ownership kCardOwnership = {
    [](const QString& component, const QString& property) {
        static const QSet<QString> card = {"UID", "FN",    "N",     "ORG",   "ADR",          "TEL",
                                           "URL", "EMAIL", "NOTE", "TITLE", "BDAY", "X-PLANDORA-NIF", "X-PLANDORA-CONYUGE"};
        return component == QLatin1String("VCARD") && card.contains(property);
    },
    [](const Component&, int) { return QString(); },
    [](const QString&) { return false; },
    [](const QString& property) { return property; },
};

// The children of a component the agenda writes, by kind and identity.
QHash<QString, const Component*> OwnedChildren(const Component& component, const Ownership& ownership) {
    QHash<QString, const Component*> owned;
    QHash<QString, int> places;
    for (const Component& child : component.children)
        if (const QString identity = ownership.identity(child, places[child.name]++); !identity.isEmpty())
            owned.insert(child.name + u'\x1f' + identity, &child);
    return owned;
}

QStringList LinesNamed(const Component& component, const QString& name, bool compared) {
    QStringList lines;
    for (const ContentLine& line : component.lines)
        if (line.name == name) lines << (compared ? line.compared : line.text);
    return lines;
}

// What a component says of one meaning, in an order of its own.
QStringList MeaningLines(const Component& component, const QString& meaning, const Ownership& ownership) {
    QStringList lines;
    for (const ContentLine& line : component.lines)
        if (ownership.meaning(line.name) == meaning) lines << line.compared;
    std::sort(lines.begin(), lines.end());
    return lines;
}

void WriteComponent(const Component& component, QStringList& out) {
    out << component.begin;
    for (const Component::Entry& entry : component.entries) {
        if (entry.child) WriteComponent(component.children[entry.at], out);
        else out << component.lines[entry.at].text;
    }
    out << component.end;
}

class Merger {
public:
    explicit Merger(const Ownership& ownership) : ownership_(ownership) {}

    void merge(const Component& theirs, const Component* base, const Component& ours, QStringList& out) const {
        out << theirs.begin;
        const bool revised = changedHere(base, ours);
        QSet<QString> written;
        bool ownsWritten = false;
        const auto writeOwned = [&](const QString& name) {
            if (written.contains(name)) return;
            written.insert(name);
            if (ownership_.meaning(name) == kRevision) out << LinesNamed(revised ? ours : theirs, name, false);
            else out << ownedLines(theirs, base, ours, name);
        };
        // Owned properties only ours has go after theirs' properties, before their components.
        const auto writeOursOnly = [&] {
            if (ownsWritten) return;
            ownsWritten = true;
            for (const ContentLine& line : ours.lines)
                if (ownership_.owns(ours.name, line.name)) writeOwned(line.name);
        };
        const QHash<QString, const Component*> oursChildren = OwnedChildren(ours, ownership_);
        const QHash<QString, const Component*> baseChildren = base ? OwnedChildren(*base, ownership_) : QHash<QString, const Component*>();
        QSet<QString> matched;
        QHash<QString, int> places;
        for (const Component::Entry& entry : theirs.entries) {
            if (!entry.child) {
                const ContentLine& line = theirs.lines[entry.at];
                if (!ownership_.owns(theirs.name, line.name)) out << line.text;
                else writeOwned(line.name);
                continue;
            }
            writeOursOnly();
            const Component& child = theirs.children[entry.at];
            const QString identity = ownership_.identity(child, places[child.name]++);
            const QString key = child.name + u'\x1f' + identity;
            if (identity.isEmpty()) {
                WriteComponent(child, out);
            } else if (const Component* counterpart = oursChildren.value(key)) {
                matched.insert(key);
                merge(child, baseChildren.value(key), *counterpart, out);
            } else if (!ownership_.dropped(child.name)) {
                WriteComponent(child, out);
            }
        }
        writeOursOnly();
        QHash<QString, int> oursPlaces;
        for (const Component& child : ours.children) {
            const QString identity = ownership_.identity(child, oursPlaces[child.name]++);
            if (!identity.isEmpty() && !matched.contains(child.name + u'\x1f' + identity)) WriteComponent(child, out);
        }
        out << theirs.end;
    }

private:
    // Whether the agenda changed anything it owns of the component: always, for one it does
    // not know as it read it.
    bool changedHere(const Component* base, const Component& ours) const {
        if (!base) return true;
        for (const Component* side : {base, &ours})
            for (const ContentLine& line : side->lines) {
                const QString meaning = ownership_.meaning(line.name);
                if (ownership_.owns(ours.name, line.name) && meaning != kRevision &&
                    MeaningLines(*base, meaning, ownership_) != MeaningLines(ours, meaning, ownership_))
                    return true;
            }
        return false;
    }

    // Theirs' lines of an owned property the agenda left as it read it; else ours', each
    // line whose value theirs holds already kept as theirs wrote it.
    QStringList ownedLines(const Component& theirs, const Component* base, const Component& ours, const QString& name) const {
        const QString meaning = ownership_.meaning(name);
        if (base && MeaningLines(*base, meaning, ownership_) == MeaningLines(ours, meaning, ownership_))
            return LinesNamed(theirs, name, false);
        std::vector<const ContentLine*> unused;
        for (const ContentLine& line : theirs.lines)
            if (line.name == name) unused.push_back(&line);
        QStringList lines;
        for (const ContentLine& line : ours.lines) {
            if (line.name != name) continue;
            const auto same = std::find_if(unused.begin(), unused.end(),
                                           [&](const ContentLine* held) { return held->compared == line.compared; });
            if (same == unused.end()) {
                lines << line.text;
            } else {
                lines << (*same)->text;
                unused.erase(same);
            }
        }
        return lines;
    }

    const Ownership& ownership_;
};

QByteArray Folded(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) AppendFoldedLine(out, line);
    return out;
}

QByteArray WrittenBack(const QByteArray& theirs, const QByteArray& base, const QByteArray& ours, const Ownership& ownership) {
    Component theirsItem, baseItem, oursItem;
    if (!ReadItem(theirs, theirsItem) || !ReadItem(ours, oursItem) || theirsItem.name != oursItem.name) return ours;
    const bool known = ReadItem(base, baseItem) && baseItem.name == oursItem.name;
    QStringList lines;
    Merger(ownership).merge(theirsItem, known ? &baseItem : nullptr, oursItem, lines);
    return Folded(lines);
}

}  // namespace

QByteArray EventWrittenBack(const QByteArray& theirs, const QByteArray& base, const QByteArray& ours) {
    return WrittenBack(theirs, base, ours, kEventOwnership);
}

QByteArray CardWrittenBack(const QByteArray& theirs, const QByteArray& base, const QByteArray& ours) {
    return WrittenBack(theirs, base, ours, kCardOwnership);
}
