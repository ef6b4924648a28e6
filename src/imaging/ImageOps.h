#pragma once
// Small picture operations the document layer needs beyond QImage itself.
#include <QByteArray>
#include <QImage>
#include <QRect>

namespace imaging {

// The working format of every picture the program holds: 32 bits per pixel,
// bytes B, G, R and a fourth byte without colour.
constexpr QImage::Format kWorkingFormat = QImage::Format_RGB32;
// The format of every picture the program writes out: 24-bit RGB.
constexpr QImage::Format kOutputFormat = QImage::Format_BGR888;

// Copies the colours of a kWorkingFormat picture into a kOutputFormat one of
// the same size (dropping the fourth byte), on every core.
void CopyToOutputFormat(const QImage& working, QImage& output);

// A copy of `area` of `image`, converted to `format`. Null when the copy
// can't be made (no memory, empty area).
QImage CopyArea(const QImage& image, const QRect& area, QImage::Format format);

// The encoder for a MIME type ("image/png"), compared exactly: its position
// among the installed writers and the writer's format name, or -1.
struct Encoder {
  int index = -1;
  QByteArray format;
};
Encoder FindEncoder(const QByteArray& mimeType);

}  // namespace imaging
