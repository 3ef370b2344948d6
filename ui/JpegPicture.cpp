/*
 * Turns JPEG bytes, given directly or read from a resource path, into an RGB image through
 * libjpeg. A fatal libjpeg error jumps back into DecodeJpeg, which frees what it holds and returns
 * a null image.
 */
#include "ui/JpegPicture.h"

#include <QFile>
#include <csetjmp>
#include <cstdio>
// jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

namespace tamrisk {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return.
struct ErrorManager {
    // Must stay first: OnFatalError casts libjpeg's pointer to this member back to the whole
    // ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

[[noreturn]] void OnFatalError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

void IgnoreMessage(j_common_ptr /*info*/) {}

}  // namespace

QImage DecodeJpeg(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnFatalError;
    errors.base.output_message = IgnoreMessage;

    // Nothing with a destructor may live between setjmp and longjmp.
    QImage* image = new QImage;
    // Reached again, with 1, when OnFatalError jumps; image has not changed since setjmp, so it
    // can still be deleted.
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_decompress(&info);
        delete image;
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Set after the header is read, which picks a default, and before decompression starts; it
    // matches Format_RGB888 below.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                    QImage::Format_RGB888);
    if (image->isNull()) {
        jpeg_destroy_decompress(&info);
        delete image;
        return {};
    }
    while (info.output_scanline < info.output_height) {
        // scanLine allows for row padding: 5 pixels take 15 bytes, but rows start 16 apart.
        JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    QImage result = std::move(*image);
    delete image;
    return result;
}

QImage LoadJpegResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return DecodeJpeg(file.readAll());
}

}  // namespace tamrisk
