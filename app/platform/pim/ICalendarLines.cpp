/*
 * Prepares calendar text for the parser in one pass. read splits the text into physical lines,
 * joins folded ones and hands each logical line to take, which copies it to the output, splitting
 * date lists, and tracks depth through BEGIN and END. A component opened directly inside the
 * outermost one is remembered by where it starts in the output. When its END brings depth back to
 * one, endComponent cuts the output back to that start if any line inside was faulty, and records
 * the component's name, reason and UID. Depth and the open component persist across calls to take,
 * so lines must arrive in file order.
 */
#include "platform/pim/ICalendarLines.h"

#include "platform/data/DataText.h"
#include "platform/pim/PropertyText.h"

#include <QByteArrayView>

namespace {

// Components nest three deep (VCALENDAR, VEVENT, VALARM; VTIMEZONE, STANDARD): more is not a calendar.
constexpr int kDeepestNesting = 8;
// What a left-out component is named by.
constexpr qsizetype kLongestName = 200;

// Case-insensitive, and the name must be followed by ':' or ';', so SUMMARY never matches a longer
// name; a line no longer than the name never matches.
bool HasName(QByteArrayView line, const char* name) {
    const qsizetype length = qsizetype(qstrlen(name));
    return line.size() > length && qstrnicmp(line.data(), name, size_t(length)) == 0 &&
           (line[length] == ':' || line[length] == ';');
}

bool IsMark(QByteArrayView line, const char* mark) {
    const qsizetype length = qsizetype(qstrlen(mark));
    return line.size() >= length && qstrnicmp(line.data(), mark, size_t(length)) == 0;
}

// Where the value of a property line starts: after the first colon outside quotes; -1 for none.
qsizetype ValueStart(QByteArrayView line) {
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) return i + 1;
    }
    return -1;
}

// The start of a text a left-out component is named by.
QByteArray Leading(QByteArrayView text) { return text.first(std::min(text.size(), kLongestName)).toByteArray(); }

class LineReader {
public:
    explicit LineReader(ComponentsLeftOut& leftOut) : leftOut_(leftOut) {}

    QByteArray read(const QByteArray& text) {
        out_.reserve(text.size() + 64);
        // The line read so far: where it stands in `text`, or, once folded, in `folded`.
        QByteArrayView line;
        QByteArray folded;
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = text.indexOf('\n', at);
            if (end < 0) end = text.size();
            QByteArrayView physical(text.constData() + at, end - at);
            if (physical.endsWith('\r')) physical.chop(1);
            // A line starting with a space or tab continues the previous one, minus that first
            // character. The logical line is copied into `folded` only at its first fold, so an
            // unfolded line is never copied before take.
            if (!physical.isEmpty() && (physical[0] == ' ' || physical[0] == '\t')) {
                if (line.data() != folded.constData()) folded = line.toByteArray();
                folded.append(physical.sliced(1));
                line = folded;
            } else {
                take(line);
                line = physical;
            }
            at = end + 1;
        }
        take(line);
        // A component the file never closes ends with it.
        if (component_ >= 0) endComponent();
        return std::move(out_);
    }

private:
    enum class Fault { None, Nul, NotUtf8, TooDeep };

    void take(QByteArrayView line) {
        // Blank lines, including the one after a final newline, are dropped.
        if (line.isEmpty()) return;
        const Fault fault = line.contains('\0') ? Fault::Nul : !line.isValidUtf8() ? Fault::NotUtf8 : Fault::None;
        if (IsMark(line, "BEGIN:")) {
            // Only a component opened at depth one is tracked. Its start is the output's current
            // size, so cutting it also removes this BEGIN line.
            if (depth_ == 1 && component_ < 0) {
                component_ = out_.size();
                fault_ = Fault::None;
                kind_ = Leading(line.sliced(6).trimmed());
                summary_.clear();
                uid_.clear();
                occurrence_ = false;
            }
            // Every BEGIN counts, tracked or not; reaching depth nine inside a tracked component
            // marks it too deep unless an earlier fault already did.
            if (++depth_ > kDeepestNesting && component_ >= 0 && fault_ == Fault::None) fault_ = Fault::TooDeep;
        } else if (IsMark(line, "END:")) {
            // Floored at zero, so stray END lines cannot push depth negative.
            depth_ = std::max(0, depth_ - 1);
        }
        if (fault != Fault::None) {
            // Outside every component the line alone goes.
            if (component_ < 0) return;
            // Only the first fault is kept, so the reason names what went wrong first.
            if (fault_ == Fault::None) fault_ = fault;
        }
        if (component_ >= 0) {
            // The first SUMMARY and UID anywhere inside the component name it, nested components
            // included; values stay escaped until name() reads them.
            if (summary_.isEmpty() && HasName(line, "SUMMARY")) summary_ = valueOf(line);
            else if (uid_.isEmpty() && HasName(line, "UID")) uid_ = valueOf(line);
            else if (HasName(line, "RECURRENCE-ID")) occurrence_ = true;
        }
        if (HasName(line, "EXDATE") || HasName(line, "RDATE")) {
            writeEachDate(line);
        } else {
            out_ += line;
            out_ += "\r\n";
        }
        // Runs after the END that brings depth back to one, when the component is complete.
        if (component_ >= 0 && depth_ == 1) endComponent();
    }

    static QByteArray valueOf(QByteArrayView line) {
        const qsizetype start = ValueStart(line);
        return start < 0 ? QByteArray() : Leading(line.sliced(start));
    }

    void writeEachDate(QByteArrayView line) {
        const qsizetype start = ValueStart(line);
        const QByteArrayView head = line.first(start < 0 ? line.size() : start);
        if (start < 0) {
            out_ += line;
            out_ += "\r\n";
            return;
        }
        // Each comma-separated value gets its own line with the same name and parameters, and
        // empty values are skipped: 'EXDATE:a,,b' becomes 'EXDATE:a' and 'EXDATE:b'.
        for (qsizetype from = start; from <= line.size();) {
            qsizetype comma = line.indexOf(',', from);
            if (comma < 0) comma = line.size();
            if (comma > from) {
                out_ += head;
                out_ += line.sliced(from, comma - from);
                out_ += "\r\n";
            }
            from = comma + 1;
        }
    }

    void endComponent() {
        if (fault_ != Fault::None) {
            // Truncating to the recorded start removes every line the component wrote, from its
            // BEGIN through its END.
            out_.truncate(component_);
            leftOut_.named << QStringLiteral("%1: %2").arg(name(), reason());
            // A series goes with its changed occurrences; a changed occurrence goes alone.
            if (const QString uid = QString::fromUtf8(uid_).remove(QChar(0)).trimmed(); !uid.isEmpty() && !occurrence_)
                leftOut_.uids << uid;
        }
        component_ = -1;
    }

    QString name() const {
        // Uses the unescaped summary first, then the UID, and falls back to the kind taken from
        // the BEGIN line.
        for (const QByteArray& raw : {summary_, uid_}) {
            QString text = PropertyText(QString::fromUtf8(raw).remove(QChar(0))).simplified();
            if (!text.isEmpty()) return text;
        }
        return QString::fromUtf8(kind_).remove(QChar(0));
    }

    QString reason() const {
        switch (fault_) {
        case Fault::Nul: return DataText(QStringLiteral("su texto contiene un carácter nulo."));
        case Fault::NotUtf8: return DataText(QStringLiteral("su texto no está escrito en UTF-8."));
        default: return DataText(QStringLiteral("anida sus componentes a demasiada profundidad."));
        }
    }

    ComponentsLeftOut& leftOut_;
    QByteArray out_;
    int depth_ = 0;
    qsizetype component_ = -1;   // where the component being read starts in `out_`
    Fault fault_ = Fault::None;
    QByteArray kind_, summary_, uid_;
    bool occurrence_ = false;   // the component changes an occurrence (RECURRENCE-ID)
};

}  // namespace

QByteArray ParserReadyCalendar(const QByteArray& text, ComponentsLeftOut& leftOut) { return LineReader(leftOut).read(text); }
