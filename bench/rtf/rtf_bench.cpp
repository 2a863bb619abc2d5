// Reading a 5 MiB RTF note into a QTextDocument, against QTextDocument::setHtml
// of the same content exported as HTML; and plain-text extraction in MB/s.
// Prints the ratio of the two loads at the end (goal: at most 1.0).
#include "platform/RtfDocumentAdaptor.h"
#include "platform/RtfReader.h"
#include "platform/RtfWriter.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

using namespace rtf;

namespace {

constexpr qsizetype kTargetSize = 5 * 1024 * 1024;

// A long note as the editors write it: mixed attributes, bullets, accents and
// some text outside code page 1252.
QByteArray makeRtf() {
    static const char* const kWords[] = {"Reunión", "con", "el", "cliente", "para", "revisar", "el",
                                         "presupuesto", "del", "año", "próximo", "y", "acordar", "fechas"};
    Document document;
    CharFormat plain;
    plain.fontFamily = "Arial";
    plain.halfPoints = 20;
    for (int n = 0; ; ++n) {
        Paragraph p;
        p.alignment = n % 7 == 0 ? Alignment::Centre : Alignment::Left;
        p.bullet = n % 5 == 1 || n % 5 == 2;
        for (int r = 0; r < 6; ++r) {
            CharFormat f = plain;
            f.bold = r == 1;
            f.italic = r == 3;
            f.underline = (n + r) % 9 == 0;
            if (r == 4) f.color = Colour{200, 30, 30};
            if (r == 5) f.halfPoints = 28;
            QString text;
            for (int w = 0; w < 5; ++w) text += QString::fromUtf8(kWords[(n * 7 + r * 3 + w) % 14]) + ' ';
            if (r == 2 && n % 3 == 0) text += QString::fromUtf8("日本 ");
            p.runs.push_back(Run{text, f});
        }
        document.paragraphs.push_back(std::move(p));
        if (n % 256 == 0 && RtfWriter::write(document).size() >= kTargetSize) break;
    }
    return RtfWriter::write(document);
}

const QByteArray& sampleRtf() {
    static const QByteArray rtf = makeRtf();
    return rtf;
}

const QString& sampleHtml() {
    static const QString html = [] {
        QTextDocument document;
        RtfDocumentAdaptor::loadRtf(sampleRtf(), document);
        return document.toHtml();
    }();
    return html;
}

void RtfIntoTextDocument(benchmark::State& state) {
    const QByteArray& rtf = sampleRtf();
    for (auto _ : state) {
        QTextDocument document;
        RtfDocumentAdaptor::loadRtf(rtf, document);
        benchmark::DoNotOptimize(document.characterCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * rtf.size());
}

void HtmlIntoTextDocument(benchmark::State& state) {
    const QString& html = sampleHtml();
    for (auto _ : state) {
        QTextDocument document;
        document.setHtml(html);
        benchmark::DoNotOptimize(document.characterCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sampleRtf().size());
}

void RtfPlainText(benchmark::State& state) {
    const QByteArray& rtf = sampleRtf();
    for (auto _ : state) benchmark::DoNotOptimize(RtfReader::plainText(rtf).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * rtf.size());
}

BENCHMARK(RtfIntoTextDocument)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(HtmlIntoTextDocument)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(RtfPlainText)->Unit(benchmark::kMillisecond)->MinTime(2);

// Keeps each run's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("sample: %lld bytes of RTF, %lld characters of HTML\n", (long long)sampleRtf().size(),
                (long long)sampleHtml().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double rtf = reporter.times["RtfIntoTextDocument/min_time:3.000"];
    const double html = reporter.times["HtmlIntoTextDocument/min_time:3.000"];
    if (rtf > 0 && html > 0)
        std::printf("RTF into QTextDocument / setHtml of the same content: %.2f (goal <= 1.0)\n", rtf / html);
    return 0;
}
