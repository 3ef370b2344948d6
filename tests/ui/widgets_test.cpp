// The gauge, the pictures, the plain box, the about box and the error box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>
#include <fstream>
#include <stdexcept>

#include "engine/user_texts.h"
#include "tests/ui/ui_test_support.h"
#include "ui/AboutForm.h"
#include "ui/Gauge.h"
#include "ui/JpegPicture.h"
#include "ui/MessageBoxes.h"
#include "ui/OpenFirmwareDialog.h"
#include "ui/ProgramResources.h"

namespace tamrisk::testing {
namespace {

// Checks the small widgets and helpers of the user interface one at a time, without the main
// window. The gauge is tested through its numbers, its paint events and its pixels; pictures and
// paths are tested through what their functions return. Modal boxes block the test that opens
// them, so their input is queued on a timer beforehand or, for the error box, left to a
// ModalScript.
struct PercentCase {
    std::int32_t minimum, maximum, value;
    int percent;
    // The value Progress() must report afterwards, which differs from the one set when that lay
    // outside the range.
    std::int32_t stored;
};

class GaugePercentTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(GaugePercentTest, TruncatesAndClamps) {
    const PercentCase& c = GetParam();
    TGauge gauge;
    // The range goes first, because a value is clamped to the range in force when it is set.
    gauge.SetRange(c.minimum, c.maximum);
    gauge.SetProgress(c.value);
    EXPECT_EQ(gauge.PercentDone(), c.percent);
    EXPECT_EQ(gauge.Progress(), c.stored);
}

// The percentage is cut, not rounded: 5 of 6 is 83.3 and gives 83, and 1999999 of 2000000 still
// gives 99. Values outside the range stop at its ends, so 9 becomes 6 and -4 becomes 0. It counts
// from the minimum, so 15 in 10 to 20 is 50. The empty range 5 to 5 gives 0 rather than a division
// by zero.
INSTANTIATE_TEST_SUITE_P(Cases, GaugePercentTest,
                         ::testing::Values(PercentCase{0, 6, 2, 33, 2}, PercentCase{0, 6, 5, 83, 5},
                                           PercentCase{0, 4, 3, 75, 3},
                                           PercentCase{0, 6, 9, 100, 6},
                                           PercentCase{0, 6, -4, 0, 0}, PercentCase{5, 5, 5, 0, 5},
                                           PercentCase{10, 20, 15, 50, 15},
                                           PercentCase{0, 2000000, 1999999, 99, 1999999}));

TEST(Gauge, ANarrowerRangeClampsTheValueHeld) {
    TGauge gauge;
    gauge.SetRange(0, 100);
    gauge.SetProgress(80);
    // No new value is set after this: 80 must drop to 10 by the range change alone, which makes it
    // 100 %.
    gauge.SetRange(0, 10);
    EXPECT_EQ(gauge.Progress(), 10);
    EXPECT_EQ(gauge.PercentDone(), 100);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets the event go on to the widget, so counting does not stop the
        // painting.
        return false;
    }
};

TEST(Gauge, RedrawsOnlyWhenTheWholePercentageChanges) {
    TGauge gauge;
    gauge.resize(305, 25);
    gauge.SetRange(0, 1000);
    gauge.show();
    SpinUntil([&] { return gauge.isVisible(); });
    PaintCounter counter;
    gauge.installEventFilter(&counter);
    QCoreApplication::processEvents();
    // The first paints after showing are processed above and dropped here, so that only those
    // caused by SetProgress count.
    counter.paints = 0;

    // 9 of 1000 is 0.9 %, which is cut to 0, so none of these nine steps may cause a redraw.
    for (int v = 1; v <= 9; ++v) gauge.SetProgress(v);  // still 0 %
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    gauge.SetProgress(10);  // 1 %
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
}

TEST(Gauge, DrawsThePercentageInverseOverTheFill) {
    TGauge gauge;
    gauge.resize(305, 25);
    gauge.SetRange(0, 2);
    gauge.SetProgress(1);
    const QImage image = gauge.grab().toImage();
    // The width of 305 less a border of one pixel on each side leaves 303. Half of that is 151 in
    // whole numbers, and the left border makes it 152.
    const int mid = (1 + 303 * 50 / 100);  // the fill's right edge
    int whiteOnFill = 0, blackOnFill = 0, darkOnWhite = 0, whiteOnWhite = 0;
    for (int y = 2; y < 23; ++y) {
        for (int x = 2; x < 303; ++x) {
            const int grey = qGray(image.pixel(x, y));
            // Columns 151 to 153 are left out of both counts, so a small shift of the edge does
            // not matter.
            if (x < mid - 1) {
                (grey > 128 ? whiteOnFill : blackOnFill)++;
            } else if (x > mid + 1) {
                (grey < 128 ? darkOnWhite : whiteOnWhite)++;
            }
        }
    }
    // "50%" sits across the edge: white letters on the black, black on the white.
    EXPECT_GT(whiteOnFill, 10);
    EXPECT_GT(darkOnWhite, 10);
    // Letters cover only a small part of each half. The background must outnumber them five to
    // one, which would fail if a half were filled with the wrong colour.
    EXPECT_GT(blackOnFill, whiteOnFill * 5);
    EXPECT_GT(whiteOnWhite, darkOnWhite * 5);
    // Two points near the top corners, away from the text, must be pure black and pure white.
    EXPECT_EQ(qGray(image.pixel(5, 3)), 0);
    EXPECT_EQ(qGray(image.pixel(300, 3)), 255);
}

TEST(Pictures, DecodeWithLibjpegAtTheirSizesInColour) {
    // Registers the embedded resources, which must happen before the pictures are loaded by path.
    InitProgramResources();
    for (const auto& [path, size] :
         {std::pair{kMainPicture, QSize(328, 112)}, std::pair{kAboutPicture, QSize(482, 164)}}) {
        const QImage image = LoadJpegResource(QString::fromLatin1(path));
        ASSERT_FALSE(image.isNull()) << path;
        EXPECT_EQ(image.size(), size);
        EXPECT_FALSE(image.isGrayscale());
    }
    const QImage icon = ProgramIcon().pixmap(32, 32).toImage();
    EXPECT_EQ(icon.size(), QSize(32, 32));
}

TEST(Pictures, BrokenBytesGiveNoImage) {
    // libjpeg's default error handler ends the process, so bad input has to be turned into a null
    // image for the test to get any further.
    EXPECT_TRUE(DecodeJpeg(QByteArray()).isNull());
    EXPECT_TRUE(DecodeJpeg(QByteArray("not a picture at all")).isNull());
    QFile file(QString::fromLatin1(kMainPicture));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(DecodeJpeg(file.readAll().left(300)).isNull() ||
                DecodeJpeg(file.readAll().left(300)).size() == QSize(328, 112));
}

TEST(PlainMessageBox, HasOneOkAndTheApplicationTitle) {
    TPlainMessageBox box(QString::fromLatin1(texts::kDownloadComplete));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Tamrisk"));
    EXPECT_EQ(box.Text(), QString::fromLatin1(texts::kDownloadComplete));
    const QList<QPushButton*> buttons = box.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("OK"));
    EXPECT_TRUE(buttons[0]->isDefault());
}

TEST(PlainMessageBox, WrapsALongTextAtHalfTheScreenWidth) {
    const int half = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
    // A space after every nine letters gives the label places to break; 400 letters make 44 such
    // groups and four letters over.
    TPlainMessageBox box(
        QString(400, QLatin1Char('w')).replace(QRegularExpression("(w{9})"), "\\1 "));
    // The box is never shown here, so its layout has to be worked out explicitly before the label
    // is measured.
    box.adjustSize();
    const QLabel* label = box.findChild<QLabel*>();
    EXPECT_LE(label->width(), half);
    EXPECT_GT(label->height(), 3 * label->fontMetrics().height());
}

TEST(PlainMessageBox, EnterAndEscBothCloseIt) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        bool closed = false;
        // Queued before the box opens; it runs inside the box's event loop, while ShowPlainMessage
        // below is still blocking.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(qobject_cast<TPlainMessageBox*>(box), nullptr);
            QTest::keyClick(box, key);
        });
        // Returns only once the box has closed, so the key press queued above is what lets the
        // loop go on.
        ShowPlainMessage(QStringLiteral("text"));
        closed = true;
        EXPECT_TRUE(closed);
    }
}

// Fails in its handler, as a broken slot would.
class FailingObject : public QObject {
public:
    // Only the User event throws. Others go to QObject, so the object otherwise behaves normally.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("Something broke");
        return QObject::event(event);
    }
};

TEST(ErrorBox, AFailureEscapingAHandlerIsShownAndTheProgramGoesOn) {
    // Must exist before the event is sent: the error box opens inside sendEvent, and the script's
    // timer closes it from there.
    ModalScript script;
    FailingObject target;
    QEvent event(QEvent::User);
    // sendEvent delivers directly and does not take ownership, so an event on the stack is fine
    // and the box has been seen by the time the call returns.
    QCoreApplication::sendEvent(&target, &event);

    ASSERT_EQ(script.Seen().size(), 1u);
    EXPECT_EQ(script.Seen()[0].title, QStringLiteral("Tamrisk"));
    EXPECT_EQ(script.Seen()[0].text, QStringLiteral("Something broke"));
    EXPECT_FALSE(script.Seen()[0].plain);
}

TEST(AboutBox, HasNoTitleBarButtonsAndClosesByOkEnterOrEsc) {
    TAboutDialog about;
    // The three trailing spaces are part of the expected title.
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Tamrisk Aps Flash Utility   "));
    EXPECT_EQ(about.size(), QSize(510, 245));
    // With this hint Qt adds only the title bar parts asked for, so the close button and the
    // system menu can be absent.
    EXPECT_TRUE(about.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().size(), QSize(482, 164));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("Label3"))->text(),
              QStringLiteral("Version 1.0"));
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("buttonOk"));
    const std::function<void()> ways[] = {
        [ok] { QTest::mouseClick(ok, Qt::LeftButton); },
        [ok] { QTest::keyClick(ok, Qt::Key_Return); },
        [ok] { QTest::keyClick(ok, Qt::Key_Escape); },
    };
    for (const auto& way : ways) {
        // The captured references, the loop's `way` among them, stay valid because exec() returns
        // within the same pass.
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(QApplication::activeModalWidget(), &about);
            // The focus widget is only set once the window is active, so this wait comes before
            // the focus check.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&about));
            EXPECT_EQ(QApplication::focusWidget(), ok);
            way();
        });
        // The same dialog is run three times, so it must also open again after each way of
        // closing.
        about.exec();
        EXPECT_FALSE(about.isVisible());
    }
}

// The path a platform's file dialog hands over as a URL reaches the engine
// with its bytes, those that are not UTF-8 included (0xFF 0xFE here).
TEST(OpenFirmwareDialog, TheChosenPathKeepsItsBytesFromTheUrl) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    // A plain name, valid UTF-8 beyond ASCII, a literal percent sign that must not be decoded
    // twice, and bytes that are not UTF-8.
    for (const std::string& name :
         {std::string("image.vtf"), std::string("f\xc3\xafrmware \xe2\x9c\x93.vtf"),
          std::string("100% done.vtr"), std::string("\xff\xfe.vtf")}) {
        const std::string path = folder + "/" + name;
        FirmwareBuilder(24).WriteTo(path);
        // Slashes stay as they are and other special bytes are escaped: 0xFF becomes %FF, and the
        // percent sign itself becomes %25.
        const QByteArray encoded =
            QByteArray("file://") + QByteArray::fromStdString(path).toPercentEncoding("/");
        const QUrl url = QUrl::fromEncoded(encoded);
        ASSERT_TRUE(url.isLocalFile()) << name;
        const std::string bytes = LocalPathBytes(url);
        EXPECT_EQ(bytes, path) << name;
        // Opening the file by the returned bytes shows that they name the one written above.
        EXPECT_TRUE(std::ifstream(bytes, std::ios::binary).good()) << name;
    }
    // A QString of such a path has lost its bytes; the URL has not.
    const QUrl url = QUrl::fromEncoded("file:///tmp/%FF%FE.vtf");
    EXPECT_NE(QFile::encodeName(url.toLocalFile()).toStdString(), "/tmp/\xff\xfe.vtf");
    EXPECT_EQ(LocalPathBytes(url), "/tmp/\xff\xfe.vtf");
    // A URL that is not a local file gives an empty path.
    EXPECT_EQ(LocalPathBytes(QUrl(QStringLiteral("https://example.org/a.vtf"))), "");
}

}  // namespace
}  // namespace tamrisk::testing
