// Reading a 5 MiB RTF note into a QTextDocument, against QTextDocument::setHtml
// of the same content exported as HTML; and plain-text extraction in MB/s.
// Prints the ratio of the two loads at the end (goal: at most 1.0).
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

#include "../RatioReporter.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace rtf;

namespace {

// The writer's output size at which makeRtf stops adding paragraphs: 5 × 1024 × 1024 = 5,242,880
// bytes.
constexpr qsizetype kTargetSize = 5 * 1024 * 1024;

// A long note as the editors write it: mixed attributes, bullets, accents and
// some text outside code page 1252.
QByteArray makeRtf() {
    // Words are picked by (n * 7 + r * 3 + w) % 14, so runs and paragraphs cycle through different
    // orders; for example n = 1, r = 2, w = 0 gives 13.
    static const char* const kWords[] = {"Reunión", "con", "el", "cliente", "para", "revisar", "el",
                                         "presupuesto", "del", "año", "próximo", "y", "acordar", "fechas"};
    Document document;
    CharFormat plain;
    plain.fontFamily = "Arial";
    plain.halfPoints = 20;
    // No loop condition: the only way out is the size check at the end of each paragraph.
    for (int n = 0; ; ++n) {
        Paragraph p;
        // Every seventh paragraph is centred, and two of every five (n % 5 equal to 1 or 2) are
        // bulleted.
        p.alignment = n % 7 == 0 ? Alignment::Centre : Alignment::Left;
        p.bullet = n % 5 == 1 || n % 5 == 2;
        // Six runs, each with its own attribute: run 1 bold, 3 italic, 4 red, 5 at 28 half-points
        // against the 20 of the rest.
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
        // Writing the whole document after every paragraph would grow quadratically, so the size
        // is checked only at n = 0, 256, 512 and so on; the sample can exceed the target by up to
        // 255 paragraphs.
        if (n % 256 == 0 && RtfWriter::write(document).size() >= kTargetSize) break;
    }
    return RtfWriter::write(document);
}

const QByteArray& sampleRtf() {
    static const QByteArray rtf = makeRtf();
    return rtf;
}

// The HTML comes from the RTF through the same adaptor, so both loads hold the same content.
const QString& sampleHtml() {
    static const QString html = [] {
        QTextDocument document;
        RtfDocumentAdaptor::loadRtf(sampleRtf(), document);
        return document.toHtml();
    }();
    return html;
}

void BM_Load_Rtf(benchmark::State& state) {
    const QByteArray& rtf = sampleRtf();
    for (auto _ : state) {
        QTextDocument document;
        RtfDocumentAdaptor::loadRtf(rtf, document);
        benchmark::DoNotOptimize(document.characterCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * rtf.size());
}

void BM_Load_Html(benchmark::State& state) {
    const QString& html = sampleHtml();
    for (auto _ : state) {
        QTextDocument document;
        document.setHtml(html);
        benchmark::DoNotOptimize(document.characterCount());
    }
    // RTF bytes, not HTML characters, so the bytes-per-second figures of the two loads use the
    // same size.
    state.SetBytesProcessed(int64_t(state.iterations()) * sampleRtf().size());
}

void BM_PlainText_Rtf(benchmark::State& state) {
    const QByteArray& rtf = sampleRtf();
    for (auto _ : state) benchmark::DoNotOptimize(RtfReader::plainText(rtf).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * rtf.size());
}

BENCHMARK(BM_Load_Rtf)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Load_Html)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PlainText_Rtf)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Building both samples here keeps their one-time cost out of every timed loop.
    std::printf("sample: %lld bytes of RTF, %lld characters of HTML\n", (long long)sampleRtf().size(),
                (long long)sampleHtml().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printPairRatios("RTF into a QTextDocument against setHtml of the same content (goal <= 1.0)", "Rtf", "Html");
    const auto plain = reporter.times.find("BM_PlainText_Rtf/min_time:2.000");
    if (plain != reporter.times.end() && plain->second > 0)
        std::printf("plain-text extraction: %.0f MB/s (goal >= 50)\n", double(sampleRtf().size()) / 1e6 / (plain->second / 1e3));
    return 0;
}
