// The shared routines of the main window's unit: code numbering, pictures from blobs,
// stored colours, file sizes and icons, the debugger check and the message box.
#include "platform/data/FailureReason.h"
#include "records/CodeNumbering.h"
#include "shell/DebuggerCheck.h"
#include "records/FileInfo.h"
#include "shell/Language.h"
#include "shell/MessageDlg.h"
#include "shell/PictureBlob.h"
#include "shell/StoredColor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct NextCodeCase { const char* last; const char* next; };
constexpr NextCodeCase kNextCode[] = {
    {"0099", "0100"}, {"0999", "1000"}, {"123", "124"}, {"A-009", "A-010"},
    {"A-99", "A-100"},   // the digits widen instead of wrapping onto an existing code
    {"AB", ""},          // no digits: no next code
    {"12B3", "12B4"},    // the digits taken together, written back into their places
    {"", ""},
    {"9223372036854775806", "9223372036854775807"},   // integral all the way, no rounding
    {"9223372036854775807", ""},                      // beyond 64 bits: no code
    {"X99999999999999999999", ""},
};

TEST(NextCodeAfter, FollowsTheLastCode)
{
    for (const auto& c : kNextCode)
        EXPECT_EQ(NextCodeAfter(c.last), c.next) << c.last;
}

TEST(IncrementCode, PadsToTheWidthAndWidensOnCarry)
{
    struct Case { const char* digits; int width; const char* next; };
    constexpr Case cases[] = {{"7", 3, "008"}, {"999", 3, "1000"}, {"0099", 4, "0100"},
                              {"", 3, ""}, {"12a", 3, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(IncrementCode(c.digits, c.width), c.next) << c.digits;
}

TEST(SplitCode, CutsAtTheTrailingDigits)
{
    struct Case { const char* code; const char* prefix; const char* digits; };
    constexpr Case cases[] = {{"AB-12", "AB-", "12"}, {"12", "", "12"}, {"A1B2", "A1B", "2"},
                              {"AB", "AB", ""}, {"", "", ""}};
    for (const auto& c : cases) {
        QString prefix, digits;
        SplitCode(c.code, prefix, digits);
        EXPECT_EQ(prefix, c.prefix) << c.code;
        EXPECT_EQ(digits, c.digits) << c.code;
    }
}

QByteArray encoded(const char* format)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A camera JPEG: the JFIF header segment replaced by an Exif one.
QByteArray exifJpeg()
{
    QByteArray jfif = encoded("JPEG");
    const int app0Length = (uchar(jfif[4]) << 8) | uchar(jfif[5]);
    QByteArray exifBody("Exif\0\0MM\0*\0\0\0\x08\0\0", 16);
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char((exifBody.size() + 2) >> 8)).append(char((exifBody.size() + 2) & 0xFF));
    app1 += exifBody;
    return jfif.left(2) + app1 + jfif.mid(4 + app0Length);
}

// The smallest GIF: one transparent pixel (Qt reads GIF but does not write it).
const QByteArray kGif = QByteArray::fromHex(
    "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");

TEST(LoadPictureFromBlob, RecognisesPicturesByTheirFirstBytes)
{
    struct Case { const char* name; QByteArray bytes; PictureFormat format; QSize size; };
    const Case cases[] = {
        {"JFIF", encoded("JPEG"), PictureFormat::Jpeg, {4, 3}},
        {"Exif", exifJpeg(), PictureFormat::Jpeg, {4, 3}},
        {"PNG", encoded("PNG"), PictureFormat::Png, {4, 3}},
        {"GIF", kGif, PictureFormat::Gif, {1, 1}},
    };
    ASSERT_FALSE(exifJpeg().contains("JFIF"));
    for (const auto& c : cases) {
        EXPECT_EQ(PictureFormatOf(c.bytes), c.format) << c.name;
        QLabel control;
        EXPECT_TRUE(LoadPictureFromBlob(c.bytes, &control)) << c.name;
        EXPECT_EQ(control.pixmap().size(), c.size) << c.name;
    }
}

TEST(LoadPictureFromBlob, LeavesThePictureAloneForNullUnknownOrDamagedContent)
{
    const QVariant cases[] = {
        QVariant(),                                    // null field
        QVariant(QByteArray()),                        // empty blob
        QVariant(QByteArray("BM\x10\0\0\0", 6)),       // a format the program does not keep
        QVariant(encoded("PNG").left(20)),             // cut short
        QVariant(QByteArray("\xFF\xD8\xFF\xE0garbage", 11)),
    };
    for (const auto& field : cases) {
        QLabel control;
        QPixmap before(2, 2);
        before.fill(Qt::blue);
        control.setPixmap(before);
        EXPECT_FALSE(LoadPictureFromBlob(field, &control));
        EXPECT_EQ(control.pixmap().size(), QSize(2, 2));
    }
}

TEST(StoredColor, ConvertsBgrIntegersAndSystemColours)
{
    EXPECT_EQ(ColorFromStored(0xF7E6CD), QColor(205, 230, 247));
    EXPECT_EQ(StoredFromColor(QColor(205, 230, 247)), 0xF7E6CD);
    EXPECT_EQ(ColorFromStored(12412672), QColor(0, 103, 189));   // the link colour

    QPalette palette;
    palette.setColor(QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Highlight, QColor(4, 5, 6));
    palette.setColor(QPalette::HighlightedText, QColor(7, 8, 9));
    EXPECT_EQ(ColorFromStored(qint32(0xFF00000F), palette), QColor(1, 2, 3));   // button face
    EXPECT_EQ(ColorFromStored(qint32(0x8000000D), palette), QColor(4, 5, 6));   // highlight
    EXPECT_EQ(ColorFromStored(qint32(0x8000000E), palette), QColor(7, 8, 9));   // highlight text
}

TEST(GradientFill, RunsFromTheFirstColourToTheSecond)
{
    QPixmap picture(256, 4);
    GradientFill(picture, 0x0000FF /* red */, 0xFF0000 /* blue */, 256);
    const QImage image = picture.toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(128, 3), QColor(127, 0, 128));
    EXPECT_EQ(image.pixelColor(255, 2), QColor(1, 0, 254));

    GradientFill(picture, 0x00FF00, 0x00FF00, 256);
    EXPECT_EQ(picture.toImage().pixelColor(200, 1), QColor(0, 255, 0));
}

TEST(FileSizeOf, AnswersBytesOrMinusOne)
{
    QTemporaryDir folder;
    const QString name = folder.filePath("five.txt");
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    EXPECT_EQ(FileSizeOf(name), 5);
    EXPECT_EQ(FileSizeOf(folder.filePath("missing.txt")), -1);
    EXPECT_EQ(FileSizeOf(QString()), -1);
    EXPECT_EQ(FileSizeOf(folder.path()), -1);
}

TEST(SizeInKB, RoundsUpSoOnlyAnEmptyFileIsZero)
{
    const std::pair<qint64, qint64> cases[] = {{0, 0}, {1, 1}, {34, 1}, {1024, 1}, {1025, 2}, {3000, 3}, {-1, 0}};
    for (const auto& [bytes, kb] : cases) EXPECT_EQ(SizeInKB(bytes), kb) << bytes;
}

TEST(GetFileTypeIcon, GivesAnIconForAnyExtensionWithoutOpeningTheFile)
{
    for (const char* name : {"/nowhere/letter.pdf", "budget.xls", "noextension"}) {
        EXPECT_EQ(GetFileTypeIcon(name, true).size(), QSize(16, 16)) << name;
        EXPECT_EQ(GetFileTypeIcon(name, false).size(), QSize(32, 32)) << name;
    }
}

TEST(TracerPidIsSet, ReadsTheKernelsStatusLine)
{
    struct Case { const char* status; bool traced; };
    constexpr Case cases[] = {
        {"Name:\tplandora\nTracerPid:\t0\nUid:\t0\n", false},
        {"Name:\tplandora\nTracerPid:\t4711\nUid:\t0\n", true},
        {"Name:\tplandora\n", false},
        {"TracerPid:\tjunk\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TracerPidIsSet(c.status), c.traced) << c.status;
    EXPECT_FALSE(DebuggerAttached());   // the test itself runs untraced
}

TEST(ShowMessageDlg, AsksTheResponderWithTheCaptionOfTheCurrentLanguage)
{
    const DialogTexts spanish = CurrentDialogTexts();
    DialogTexts english = spanish;
    english.error = "Error!";
    english.confirm = "Confirm";
    SetCurrentDialogTexts(english);

    std::vector<MessageDlgRequest> asked;
    const auto previous = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        asked.push_back(request);
        return request.buttons == MsgButtons::Ok ? int(mrOk) : int(mrNo);
    });
    EXPECT_EQ(ShowMessageDlg("It failed", MsgKind::Error, MsgButtons::Ok), mrOk);
    EXPECT_EQ(ShowMessageDlg("Leave?", MsgKind::Confirmation, MsgButtons::YesNoCancel), mrNo);
    SetMessageDlgResponder(previous);
    SetCurrentDialogTexts(spanish);

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, "Error!");
    EXPECT_EQ(asked[0].text, "It failed");
    EXPECT_EQ(asked[1].caption, "Confirm");
    EXPECT_EQ(asked[1].kind, MsgKind::Confirmation);
}

// A lost server is said once for each action of the user's: what the action still had queued
// says nothing more, whether it meets the server away while the box waits for its answer or
// after the box's OK was pressed; the user's next press anywhere else is a new action.
TEST(ShowMessageDlg, SaysALostServerOnceForEachActionOfTheUsers)
{
    const QString away = FailureMessage(QStringLiteral("No se ha podido leer la lista."),
                                        QStringLiteral("Can't connect to server on '127.0.0.1' (115)"));
    QStringList shown;
    QTimer person;   // reads each box and presses its OK with the mouse
    QObject::connect(&person, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        shown << box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    person.start(50);
    QWidget window;
    window.show();

    QTest::mouseClick(&window, Qt::LeftButton);
    QTimer::singleShot(0, [&] { ShowMessageDlg(away, MsgKind::Error, MsgButtons::Ok); });   // a queued read
    ShowMessageDlg(away, MsgKind::Error, MsgButtons::Ok);
    ShowMessageDlg(away, MsgKind::Error, MsgButtons::Ok);   // the same action's next read
    EXPECT_EQ(shown.size(), 1) << shown.join('\n').toStdString();

    QTest::mouseClick(&window, Qt::LeftButton);
    ShowMessageDlg(away, MsgKind::Error, MsgButtons::Ok);
    EXPECT_EQ(shown.size(), 2) << "a new action says it again";
    person.stop();
}

}  // namespace

#include "app/records/routines/NextCodeNumberCases.h"

namespace {
TEST(NextCodeNumber, OnSqlite)
{
    QTemporaryDir folder;
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(folder.filePath("codes.mdb"), Connection::Create::IfMissing));
    ExpectNextCodeNumbers(db);
}
}  // namespace

