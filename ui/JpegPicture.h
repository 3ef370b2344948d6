// Decodes the pictures stored with the window layouts. They are kept as JPEG
// bytes and decoded with libjpeg when a window is loaded.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tamrisk {

// A null image when the bytes are not a JPEG libjpeg can decode.
QImage DecodeJpeg(const QByteArray& bytes);

// Decodes a picture from the program's resources (":/tamrisk/...").
QImage LoadJpegResource(const QString& path);

}  // namespace tamrisk
