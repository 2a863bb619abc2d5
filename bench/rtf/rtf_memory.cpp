// One stage of reading a large RTF file, for bench/rtf/rtf_memory.sh to measure the
// peak memory of under /usr/bin/time -v:
//   rtf_memory make <file> <MiB>   writes a note of that size as the editors write it
//   rtf_memory bytes <file>        only reads the file (what every stage starts from)
//   rtf_memory plain <file>        plain-text extraction
//   rtf_memory model <file>        the reader's document model
//   rtf_memory editor <file>       the model loaded into a QTextDocument
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdio>
#include <cstring>

using namespace rtf;

namespace {

QByteArray makeRtf(qsizetype size) {
    static const char* const kWords[] = {"Reunión", "con", "el", "cliente", "para", "revisar", "el",
                                         "presupuesto", "del", "año", "próximo", "y", "acordar", "fechas"};
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\r\n"
                     "{\\colortbl ;\\red200\\green30\\blue30;}\r\n\\viewkind4";
    for (int n = 0; rtf.size() < size; ++n) {
        Document paragraph;
        paragraph.paragraphs.emplace_back();
        for (int r = 0; r < 6; ++r) {
            CharFormat f;
            f.fontFamily = "Arial";
            f.bold = r == 1;
            f.italic = r == 3;
            if (r == 4) f.color = Colour{200, 30, 30};
            QString text;
            for (int w = 0; w < 5; ++w) text += QString::fromUtf8(kWords[(n * 7 + r * 3 + w) % 14]) + ' ';
            paragraph.paragraphs.back().runs.push_back(Run{text, f});
        }
        // The body of one written paragraph, without the header and the closing brace.
        QByteArray written = RtfWriter::write(paragraph);
        const qsizetype body = written.indexOf("\\pard");
        rtf += written.mid(body, written.lastIndexOf('}') - body);
    }
    return rtf + "}\r\n";
}

QByteArray readFile(const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: rtf_memory make|bytes|plain|model|editor <file> [MiB]\n");
        return 2;
    }
    const char* stage = argv[1];
    if (std::strcmp(stage, "make") == 0) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        const qsizetype mib = argc > 3 ? std::atoi(argv[3]) : 20;
        return file.open(QIODevice::WriteOnly) && file.write(makeRtf(mib * 1024 * 1024)) > 0 ? 0 : 1;
    }
    const QByteArray bytes = readFile(argv[2]);
    qsizetype characters = bytes.size();
    if (std::strcmp(stage, "plain") == 0) {
        characters = RtfReader::plainText(bytes).size();
    } else if (std::strcmp(stage, "model") == 0) {
        characters = RtfReader::read(bytes).paragraphs.size();
    } else if (std::strcmp(stage, "editor") == 0) {
        int count = 1;
        QGuiApplication app(count, argv);
        QTextDocument document;
        RtfDocumentAdaptor::loadRtf(bytes, document);
        characters = document.characterCount();
    }
    std::printf("%s: %lld bytes read, %lld out\n", stage, (long long)bytes.size(), (long long)characters);
    return 0;
}
