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
    QString head;        // before the value: name with its group, and parameters
    QString name;        // upper case, without group
    QStringList parameters;   // as written, "KEY=value"
    QString compared;    // what tells two lines apart: value and the parameters that give it its meaning
    QString tzid;
    QString value;
};

// `text` split at each `separator` outside double quotes.
QStringList SplitOutsideQuotes(const QString& text, QChar separator) {
    QStringList parts;
    QString part;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"') quoted = !quoted;
        if (c == separator && !quoted) {
            parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    parts << part;
    return parts;
}

QString ParameterKey(const QString& parameter) { return parameter.left(parameter.indexOf(u'=')).trimmed().toUpper(); }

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
    line.head = colon < 0 ? text : text.left(colon);
    line.value = colon < 0 ? QString() : text.mid(colon + 1);
    line.parameters = SplitOutsideQuotes(line.head, u';');
    line.name = line.parameters.takeFirst().trimmed().toUpper();
    if (const qsizetype dot = line.name.lastIndexOf(u'.'); dot >= 0) line.name = line.name.mid(dot + 1);
    QString valueType;
    for (const QString& parameter : std::as_const(line.parameters)) {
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
    // Which of the agenda's values a line holds (a card's mobile or fax number among its
    // numbers): a changed value takes the place of the line that held it before.
    QString (*slot)(const ContentLine& line);
    // Properties whose value is made of parts (an address): the parts the agenda does not
    // show stay as the other side wrote them.
    bool (*inParts)(const QString& property);
    // The properties that say when a component was revised, and what each says once the
    // agenda revised it at `now`, given the other side's line (null when it has none); empty
    // when the property is not written.
    QStringList (*revisions)(const QString& component);
    QString (*revised)(const QString& property, const ContentLine* theirs, const QDateTime& now);
};

const QString kRevision = QStringLiteral("revision");

QString PropertyValue(const Component& component, const char* name) {
    for (const ContentLine& line : component.lines)
        if (IsMark(line, name)) return line.value.trimmed();
    return {};
}

// The instant a time line says, alike however each side writes it: "date yyyyMMdd", or a UTC
// time; a floating time, or one of a zone nobody here knows, as written.
QString TimeIdentity(const ContentLine& line) {
    const QString value = line.value.trimmed();
    if (!value.contains(u'T')) return QStringLiteral("date ") + value;
    const QString format = QStringLiteral("yyyyMMdd'T'HHmmss");
    QDateTime time = QDateTime::fromString(value.left(15), format);
    if (!time.isValid()) return value;
    if (value.endsWith(u'Z')) time.setTimeZone(QTimeZone::utc());
    else if (const QTimeZone zone(line.tzid.toUtf8()); !line.tzid.isEmpty() && zone.isValid()) time.setTimeZone(zone);
    else return line.tzid + u':' + value;
    return time.toUTC().toString(format) + u'Z';
}

// The instant an occurrence of a series replaces.
QString OccurrenceIdentity(const Component& event) {
    for (const ContentLine& line : event.lines)
        if (IsMark(line, "RECURRENCE-ID")) return TimeIdentity(line);
    return QStringLiteral("series");
}

// A time identity moved by `days` (a date) or `seconds` (a time); empty when it says no
// instant.
QString Moved(const QString& identity, qint64 days, qint64 seconds) {
    const QString format = QStringLiteral("yyyyMMdd'T'HHmmss");
    if (identity.startsWith(QLatin1String("date "))) {
        const QDate date = QDate::fromString(identity.mid(5), QStringLiteral("yyyyMMdd"));
        return date.isValid() ? QStringLiteral("date ") + date.addDays(days).toString(QStringLiteral("yyyyMMdd")) : QString();
    }
    if (!identity.endsWith(u'Z')) return {};
    QDateTime time = QDateTime::fromString(identity.chopped(1), format);
    if (!time.isValid()) return {};
    time.setTimeZone(QTimeZone::utc());
    return time.addSecs(seconds).toString(format) + u'Z';
}

QString UtcText(const QDateTime& now) { return now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")); }

const Ownership kEventOwnership = {
    [](const QString& component, const QString& property) {
        static const QSet<QString> event = {
            "UID",     "DTSTAMP", "DTSTART", "DTEND",    "DURATION",      "SUMMARY", "LOCATION",      "DESCRIPTION",
            "TRANSP",  "STATUS",  "PRIORITY", "LAST-MODIFIED", "RRULE", "RDATE", "EXRULE", "EXDATE", "RECURRENCE-ID",
            "SEQUENCE"};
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
        if (property == QLatin1String("DTSTAMP") || property == QLatin1String("LAST-MODIFIED") ||
            property == QLatin1String("SEQUENCE"))
            return kRevision;
        return property;
    },
    [](const ContentLine& line) { return line.name; },
    [](const QString&) { return false; },
    [](const QString& component) {
        return component == QLatin1String("VEVENT") ? QStringList{"DTSTAMP", "LAST-MODIFIED", "SEQUENCE"} : QStringList();
    },
    [](const QString& property, const ContentLine* theirs, const QDateTime& now) {
        // A revision is a change of the same version: its number goes up by one.
        if (property == QLatin1String("SEQUENCE"))
            return QStringLiteral("SEQUENCE:%1").arg(theirs ? theirs->value.trimmed().toInt() + 1 : 1);
        return property + u':' + UtcText(now);
    },
};

const Ownership kCardOwnership = {
    [](const QString& component, const QString& property) {
        static const QSet<QString> card = {"UID", "FN",    "N",     "ORG",   "ADR",          "TEL",
                                           "URL", "EMAIL", "NOTE", "TITLE", "BDAY", "X-PLANDORA-NIF", "X-PLANDORA-CONYUGE",
                                           "REV"};
        return component == QLatin1String("VCARD") && card.contains(property);
    },
    [](const Component&, int) { return QString(); },
    [](const QString&) { return false; },
    [](const QString& property) { return property == QLatin1String("REV") ? kRevision : property; },
    [](const ContentLine& line) {
        // As a card is read: its first mobile, its first fax and its first other number.
        if (line.name != QLatin1String("TEL")) return line.name;
        QStringList types;
        for (const QString& parameter : line.parameters) {
            const qsizetype eq = parameter.indexOf(u'=');
            if (eq < 0) types << parameter.trimmed().toUpper();
            else if (ParameterKey(parameter) == QLatin1String("TYPE"))
                for (const QString& type : parameter.mid(eq + 1).split(u',')) types << type.trimmed().remove(u'"').toUpper();
        }
        return types.contains(QLatin1String("CELL"))  ? QStringLiteral("TEL CELL")
               : types.contains(QLatin1String("FAX")) ? QStringLiteral("TEL FAX")
                                                      : QStringLiteral("TEL");
    },
    [](const QString& property) { return property == QLatin1String("ADR") || property == QLatin1String("ORG"); },
    [](const QString& component) { return component == QLatin1String("VCARD") ? QStringList{"REV"} : QStringList(); },
    [](const QString& property, const ContentLine*, const QDateTime& now) { return property + u':' + UtcText(now); },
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

// Splits a value at each separator not escaped by a backslash.
QStringList ValueParts(const QString& value) {
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            part += value[i];
            part += value[++i];
        } else if (value[i] == u';') {
            parts << part;
            part.clear();
        } else {
            part += value[i];
        }
    }
    parts << part;
    return parts;
}

// The parameters that say how a value is read: a changed value comes with its own.
bool ReadsTheValue(const QString& key) {
    return key == QLatin1String("VALUE") || key == QLatin1String("TZID") || key == QLatin1String("ENCODING") ||
           key == QLatin1String("CHARSET");
}

class Merger {
public:
    Merger(const Ownership& ownership, const QDateTime& now) : ownership_(ownership), now_(now) {}

    void merge(const Component& theirs, const Component* base, const Component& ours, QStringList& out) const {
        out << theirs.begin;
        const bool revised = changedHere(base, ours);
        const QStringList revisions = ownership_.revisions(ours.name);
        QSet<QString> written;
        bool ownsWritten = false;
        const auto writeOwned = [&](const QString& name) {
            if (written.contains(name)) return;
            written.insert(name);
            if (ownership_.meaning(name) != kRevision) {
                out << ownedLines(theirs, base, ours, name);
            } else if (!revised || !revisions.contains(name)) {
                out << LinesNamed(theirs, name, false);
            } else {
                const auto held = std::find_if(theirs.lines.begin(), theirs.lines.end(),
                                               [&](const ContentLine& line) { return line.name == name; });
                out << ownership_.revised(name, held == theirs.lines.end() ? nullptr : &*held, now_);
            }
        };
        // Owned properties only ours has go after theirs' properties, before their components;
        // so do the revision's, when theirs says nothing of it.
        const auto writeOursOnly = [&] {
            if (ownsWritten) return;
            ownsWritten = true;
            for (const ContentLine& line : ours.lines)
                if (ownership_.owns(ours.name, line.name)) writeOwned(line.name);
            if (revised)
                for (const QString& name : revisions) writeOwned(name);
        };
        const QHash<QString, const Component*> oursChildren = OwnedChildren(ours, ownership_);
        const QHash<QString, const Component*> baseChildren = base ? OwnedChildren(*base, ownership_) : QHash<QString, const Component*>();
        const QHash<QString, QString> moved = MovedOccurrences(baseChildren, oursChildren);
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
            const QString oursKey = oursChildren.contains(key) ? key : moved.value(key);
            if (identity.isEmpty()) {
                WriteComponent(child, out);
            } else if (const Component* counterpart = oursChildren.value(oursKey)) {
                matched.insert(oursKey);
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
    // A series moved here moves its changed occurrences with it: each occurrence the agenda
    // read (by its key in `base`) that ours holds at the instant the series' start moved it
    // to is the same occurrence, its key in ours.
    static QHash<QString, QString> MovedOccurrences(const QHash<QString, const Component*>& base,
                                                    const QHash<QString, const Component*>& ours) {
        QHash<QString, QString> moved;
        const QString series = QStringLiteral("VEVENT\x1fseries");
        const Component* was = base.value(series);
        const Component* now = ours.value(series);
        const auto start = [](const Component* event) {
            for (const ContentLine& line : event->lines)
                if (IsMark(line, "DTSTART")) return TimeIdentity(line);
            return QString();
        };
        if (!was || !now) return moved;
        const QString from = start(was), to = start(now);
        if (from == to) return moved;
        qint64 days = 0, seconds = 0;
        if (from.startsWith(QLatin1String("date ")) && to.startsWith(QLatin1String("date "))) {
            const auto date = [](const QString& identity) { return QDate::fromString(identity.mid(5), QStringLiteral("yyyyMMdd")); };
            days = date(from).daysTo(date(to));
        } else if (from.endsWith(u'Z') && to.endsWith(u'Z')) {
            const auto instant = [](const QString& identity) {
                QDateTime time = QDateTime::fromString(identity.chopped(1), QStringLiteral("yyyyMMdd'T'HHmmss"));
                time.setTimeZone(QTimeZone::utc());
                return time;
            };
            seconds = instant(from).secsTo(instant(to));
        } else {
            return moved;
        }
        const QString prefix = QStringLiteral("VEVENT\x1f");
        for (auto it = base.cbegin(); it != base.cend(); ++it) {
            if (!it.key().startsWith(prefix) || it.key() == series || ours.contains(it.key())) continue;
            const QString there = prefix + Moved(it.key().mid(prefix.size()), days, seconds);
            if (there != prefix && ours.contains(there) && !base.contains(there)) moved.insert(it.key(), there);
        }
        return moved;
    }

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
    // line whose value theirs holds already kept as theirs wrote it, and each changed value
    // written in the line that held it before, with that line's parameters and the parts of
    // it the agenda does not show.
    QStringList ownedLines(const Component& theirs, const Component* base, const Component& ours, const QString& name) const {
        const QString meaning = ownership_.meaning(name);
        if (base && MeaningLines(*base, meaning, ownership_) == MeaningLines(ours, meaning, ownership_))
            return LinesNamed(theirs, name, false);
        const auto named = [&](const Component& component) {
            std::vector<const ContentLine*> lines;
            for (const ContentLine& line : component.lines)
                if (line.name == name) lines.push_back(&line);
            return lines;
        };
        const std::vector<const ContentLine*> theirsLines = named(theirs);
        const std::vector<const ContentLine*> oursLines = named(ours);
        const auto holds = [](const std::vector<const ContentLine*>& lines, const ContentLine& line) {
            return std::any_of(lines.begin(), lines.end(), [&](const ContentLine* held) { return held->compared == line.compared; });
        };
        // Each of base's lines ours no longer holds, with theirs' line the agenda read it from:
        // the same value, or else the one of its slot whose value the agenda does not write as read.
        std::vector<std::pair<const ContentLine*, const ContentLine*>> changed;   // base, theirs
        if (base) {
            const std::vector<const ContentLine*> baseLines = named(*base);
            std::vector<const ContentLine*> unread;
            for (const ContentLine* line : theirsLines)
                if (!holds(baseLines, *line)) unread.push_back(line);
            for (const ContentLine* line : baseLines) {
                if (holds(oursLines, *line)) continue;
                const auto same = std::find_if(theirsLines.begin(), theirsLines.end(),
                                               [&](const ContentLine* held) { return held->compared == line->compared; });
                const ContentLine* source = same != theirsLines.end() ? *same : nullptr;
                if (!source) {
                    const auto inSlot = std::find_if(unread.begin(), unread.end(), [&](const ContentLine* held) {
                        return ownership_.slot(*held) == ownership_.slot(*line);
                    });
                    if (inSlot != unread.end()) {
                        source = *inSlot;
                        unread.erase(inSlot);
                    }
                }
                if (source) changed.push_back({line, source});
            }
        }
        std::vector<const ContentLine*> unused = theirsLines;
        QStringList lines;
        for (const ContentLine* line : oursLines) {
            const auto same = std::find_if(unused.begin(), unused.end(),
                                           [&](const ContentLine* held) { return held->compared == line->compared; });
            if (same != unused.end()) {
                lines << (*same)->text;
                unused.erase(same);
                continue;
            }
            const auto before = std::find_if(changed.begin(), changed.end(), [&](const auto& pair) {
                return ownership_.slot(*pair.first) == ownership_.slot(*line);
            });
            if (before == changed.end()) {
                lines << line->text;
                continue;
            }
            lines << Revalued(*before->second, *before->first, *line);
            changed.erase(before);
        }
        return lines;
    }

    // `ours`' value in the line `theirs` held it in: theirs' parameters, less those that
    // described the old value, and the parts of theirs that neither `base` nor ours changed.
    QString Revalued(const ContentLine& theirs, const ContentLine& base, const ContentLine& ours) const {
        QStringList head = SplitOutsideQuotes(theirs.head, u';');
        const QString name = head.takeFirst();
        QStringList parameters;
        for (const QString& parameter : std::as_const(head))
            if (const QString key = ParameterKey(parameter); !ReadsTheValue(key) && key != QLatin1String("ALTREP"))
                parameters << parameter;
        for (const QString& parameter : ours.parameters)
            if (ReadsTheValue(ParameterKey(parameter))) parameters << parameter;
        QString value = ours.value;
        if (ownership_.inParts(ours.name)) {
            const QStringList held = ValueParts(theirs.value), read = ValueParts(base.value), now = ValueParts(ours.value);
            QStringList parts;
            for (qsizetype i = 0; i < std::max(held.size(), now.size()); ++i)
                parts << (now.value(i) == read.value(i) && i < held.size() ? held.value(i) : now.value(i));
            value = parts.join(u';');
        }
        return (QStringList{name} + parameters).join(u';') + u':' + value;
    }

    const Ownership& ownership_;
    QDateTime now_;
};

QByteArray Folded(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) AppendFoldedLine(out, line);
    return out;
}

QByteArray WrittenBack(const QByteArray& theirs, const QByteArray& base, const QByteArray& ours, const QDateTime& now,
                       const Ownership& ownership) {
    Component theirsItem, baseItem, oursItem;
    if (!ReadItem(theirs, theirsItem) || !ReadItem(ours, oursItem) || theirsItem.name != oursItem.name) return ours;
    const bool known = ReadItem(base, baseItem) && baseItem.name == oursItem.name;
    QStringList lines;
    Merger(ownership, now).merge(theirsItem, known ? &baseItem : nullptr, oursItem, lines);
    return Folded(lines);
}

}  // namespace

QByteArray EventWrittenBack(const QByteArray& theirs, const QByteArray& base, const QByteArray& ours, const QDateTime& now) {
    return WrittenBack(theirs, base, ours, now, kEventOwnership);
}

QByteArray CardWrittenBack(const QByteArray& theirs, const QByteArray& base, const QByteArray& ours, const QDateTime& now) {
    return WrittenBack(theirs, base, ours, now, kCardOwnership);
}
