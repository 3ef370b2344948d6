// Draws the program's two pictures and its icon. Run once by hand; the
// outputs are committed beside the layouts:
//   tamrisk-make-pictures <folder>
// writes main_picture.jpg (328 x 112), about_picture.jpg (482 x 164) and
// tamrisk-flash.png (32 x 32, 16 colours), and the icon in the other sizes
// of the desktop's icon theme as icons/<N>x<N>/tamrisk-flash.png.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <cstdio>
#include <vector>
// jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

namespace {

// Baseline colour JPEG with a JFIF header, as the program expects.
bool WriteJpeg(const QImage& picture, const QString& path, int quality) {
    // RGB888 keeps three bytes per pixel in the order red, green, blue, which is the layout that
    // input_components and JCS_RGB declare to the library below.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    FILE* out = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (out == nullptr) return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which can already report
    // through it. The standard handler ends the process on a fatal error, so the calls below
    // return no failure to check.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults are chosen from in_color_space, so the input is described first. They also set
    // a quality of their own, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // The library advances next_scanline by the rows it takes, which ends the loop. Rows are
    // fetched one by one because QImage pads each to a multiple of four bytes: 482 pixels are 1446
    // bytes but occupy 1448.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing writes out what the compressor still holds, so it must come before the stream is
    // closed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The library leaves the stream open for its owner to close; a failed close counts as a failed
    // picture.
    return std::fclose(out) == 0;
}

// Seven-bar colour test pattern, the video engineer's signature.
void DrawColourBars(QPainter& p, const QRectF& area) {
    // Every channel is either 0 or 191, about 75 % of full level, and the bars run from the
    // brightest colour to the darkest.
    static const QColor bars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                  {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    const double w = area.width() / 7.0;
    for (int i = 0; i < 7; ++i) {
        // Bar edges rarely fall on whole pixels: a width of 328 gives bars of about 15.9. The
        // extra half pixel runs under the next bar, which is painted later, so no seam of
        // background shows between them.
        p.fillRect(QRectF(area.left() + i * w, area.top(), w + 0.5, area.height()), bars[i]);
    }
}

// A waveform-monitor trace sweeping across the picture.
void DrawWaveform(QPainter& p, const QRectF& area, double phase) {
    QPainterPath trace;
    const int steps = 240;
    for (int i = 0; i <= steps; ++i) {
        const double x = area.left() + area.width() * i / steps;
        const double t = static_cast<double>(i) / steps;
        // Two and a half sine periods span the area. The bell-shaped factor is 1 in the middle and
        // about 0.67 at both ends, so the trace stays within 38 % of the height from the centre
        // line.
        const double y = area.center().y() - area.height() * 0.38 *
                                                 std::sin(t * 6.2832 * 2.5 + phase) *
                                                 std::exp(-1.6 * (t - 0.5) * (t - 0.5));
        if (i == 0)
            trace.moveTo(x, y);
        else
            trace.lineTo(x, y);
    }
    // The same path is stroked twice: a wide, faint line first as the glow, then a thin, stronger
    // one on top of it.
    p.setPen(QPen(QColor(80, 255, 140, 50), 5.0));
    p.drawPath(trace);
    p.setPen(QPen(QColor(120, 230, 160, 150), 1.2));
    p.drawPath(trace);
}

// Dotted lines divide the area into 8 by 4 cells. Both loops start at 1 and stop before the last
// edge, so no outer frame is drawn.
void DrawGraticule(QPainter& p, const QRectF& area) {
    p.setPen(QPen(QColor(60, 90, 110), 1.0, Qt::DotLine));
    for (int i = 1; i < 8; ++i) {
        const double x = area.left() + area.width() * i / 8.0;
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    for (int i = 1; i < 4; ++i) {
        const double y = area.top() + area.height() * i / 4.0;
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
}

// Each layer covers the earlier ones, so the order of the steps is the stacking order. Positions
// and font sizes are fractions of the width and height, which lets one layout serve both pictures.
QImage DrawPicture(int width, int height, bool withTagline) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0.0, QColor(12, 22, 44));
    sky.setColorAt(1.0, QColor(2, 4, 10));
    p.fillRect(image.rect(), sky);

    // Bars on the left third, fading into the dark ground.
    const QRectF bars(0, 0, width * 0.34, height);
    DrawColourBars(p, bars);
    // The fade reaches 8 % of the width beyond the bars. At a width of 328 the bars end near 111.5
    // and the fade near 137.8, so the bars' right edge is already about two thirds covered.
    QLinearGradient fade(bars.left(), 0, bars.right() + width * 0.08, 0);
    fade.setColorAt(0.0, QColor(0, 0, 0, 0));
    fade.setColorAt(0.55, QColor(0, 0, 0, 60));
    fade.setColorAt(1.0, QColor(8, 15, 30, 255));
    p.fillRect(QRectF(0, 0, bars.right() + width * 0.08, height), fade);

    const QRectF scope(width * 0.30, height * 0.08, width * 0.68, height * 0.84);
    DrawGraticule(p, scope);
    DrawWaveform(p, scope, 0.6);

    // The name, with a thin rule under it.
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setBold(true);
    // Integer arithmetic scales from a height of 112, where the name is 30 pixels high; a height
    // of 164 gives 43.
    name.setPixelSize(height * 30 / 112);
    name.setLetterSpacing(QFont::PercentageSpacing, 118);
    p.setFont(name);
    const QRectF nameBox(width * 0.36, height * 0.18, width * 0.62, height * 0.42);
    // The dark copy, shifted by 1.5 pixels, is drawn first so that the light text leaves only its
    // shadow visible.
    p.setPen(QColor(0, 0, 0, 160));
    p.drawText(nameBox.translated(1.5, 1.5), Qt::AlignRight | Qt::AlignVCenter, "TAMRISK");
    p.setPen(QColor(240, 244, 250));
    p.drawText(nameBox, Qt::AlignRight | Qt::AlignVCenter, "TAMRISK");

    // The rule and the small text below are both placed from this value, so moving it moves them
    // together.
    const double ruleY = nameBox.bottom() + height * 0.02;
    QLinearGradient rule(nameBox.left(), 0, nameBox.right(), 0);
    rule.setColorAt(0.0, QColor(255, 200, 40, 0));
    rule.setColorAt(1.0, QColor(255, 200, 40, 255));
    p.fillRect(QRectF(nameBox.left(), ruleY, nameBox.width(), std::max(1.0, height / 80.0)), rule);

    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(height * 11 / 112);
    small.setLetterSpacing(QFont::PercentageSpacing, 115);
    p.setFont(small);
    p.setPen(QColor(255, 214, 90));
    const QRectF tagBox(nameBox.left(), ruleY + height * 0.04, nameBox.width(), height * 0.16);
    p.drawText(tagBox, Qt::AlignRight | Qt::AlignTop,
               withTagline ? "VIDEO SYSTEMS \u00B7 FIRMWARE" : "VIDEO SYSTEMS");
    p.end();
    return image;
}

// The 16 colours of the classic palette.
QVector<QRgb> ClassicPalette() {
    // A colour's position here becomes its pixel value in the indexed icon.
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// Drawing happens in RGB32 because QPainter cannot paint on an indexed image; the palette is
// applied at the end.
QImage DrawIcon() {
    QImage icon(32, 32, QImage::Format_RGB32);
    icon.fill(qRgb(0, 0, 128));
    QPainter p(&icon);
    // A monitor: bars on the screen, a bold T over them.
    p.fillRect(QRect(2, 4, 28, 20), qRgb(192, 192, 192));
    p.fillRect(QRect(3, 5, 26, 18), qRgb(0, 0, 0));
    static const QRgb bars[] = {qRgb(255, 255, 255), qRgb(255, 255, 0), qRgb(0, 255, 255),
                                qRgb(0, 255, 0),     qRgb(255, 0, 255), qRgb(255, 0, 0),
                                qRgb(0, 0, 255)};
    // Bars are three pixels wide. From the fifth on they shift by one: the fourth covers columns
    // 13 to 15 and the fifth starts at 17, leaving column 16 black.
    for (int i = 0; i < 7; ++i) p.fillRect(QRect(4 + i * 3 + (i > 3 ? 1 : 0), 6, 3, 16), bars[i]);
    // The black shapes go first and extend past the yellow ones, which gives the letter a dark
    // outline against the bars.
    p.fillRect(QRect(9, 8, 14, 4), qRgb(0, 0, 0));
    p.fillRect(QRect(14, 12, 4, 9), qRgb(0, 0, 0));
    p.fillRect(QRect(10, 9, 12, 2), qRgb(255, 255, 0));
    p.fillRect(QRect(15, 11, 2, 9), qRgb(255, 255, 0));
    p.fillRect(QRect(13, 24, 6, 3), qRgb(128, 128, 128));
    p.fillRect(QRect(8, 27, 16, 2), qRgb(192, 192, 192));
    p.end();
    // Every colour used above is in the palette and no edge is antialiased, so the conversion
    // finds exact matches and has nothing to dither.
    return icon.convertToFormat(QImage::Format_Indexed8, ClassicPalette(), Qt::ThresholdDither);
}

// The icon is drawn pixel by pixel at 32 x 32; whole multiples keep its
// pixels sharp, the other sizes are smoothed.
bool WriteIconSizes(const QImage& icon, const QString& folder) {
    bool ok = true;
    for (int size : {16, 24, 48, 64, 128, 256}) {
        // 64, 128 and 256 are whole multiples of 32; 16, 24 and 48 are not and get smoothed.
        const Qt::TransformationMode mode =
            size % 32 == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
        // One argument fills both places, so 48 gives icons/48x48.
        const QString dir = folder + QStringLiteral("/icons/%1x%1").arg(size);
        // Back in RGB32, smoothed pixels can take colours outside the palette. The earlier result
        // is tested last, so one failed size does not keep the others from being written.
        ok = QDir().mkpath(dir) &&
             icon.convertToFormat(QImage::Format_RGB32)
                 .scaled(size, size, Qt::IgnoreAspectRatio, mode)
                 .save(dir + "/tamrisk-flash.png", "PNG") &&
             ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The platform is chosen when QGuiApplication is constructed, so this must precede it. The
    // offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = WriteJpeg(DrawPicture(328, 112, false), folder + "/main_picture.jpg", 92);
    // The call stands before "&& ok" so that it runs even after an earlier failure.
    ok = WriteJpeg(DrawPicture(482, 164, true), folder + "/about_picture.jpg", 92) && ok;
    const QImage icon = DrawIcon();
    ok = icon.save(folder + "/tamrisk-flash.png", "PNG") && ok;
    ok = WriteIconSizes(icon, folder) && ok;
    if (!ok) std::fprintf(stderr, "could not write the pictures into %s\n", argv[1]);
    return ok ? 0 : 1;
}
