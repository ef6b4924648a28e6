#pragma once
// Decoding pictures from files and memory with limits that suit this machine.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

#include "imaging/Exif.h"

namespace imaging {

// A decoded picture and the orientation tag found in its bytes (if any).
struct DecodedImage {
  QImage image;  // null when decoding failed
  std::optional<OrientationTag> orientation;
};

// Decodes the first image of a file / a memory block with Qt's image readers,
// exactly as stored: Qt's automatic transformation is off, so the caller
// applies the orientation itself, once (see ApplyOrientationTag).
// A picture whose header claims more than DecodeByteLimit() bytes (at 4 bytes
// a pixel) is refused before anything is allocated. Any failure gives a null
// image and no orientation. The file is closed again on return.
DecodedImage DecodeFile(const QString& path);
DecodedImage DecodeData(const QByteArray& bytes);

// The most bytes one decoded picture may take: half of physical memory,
// within sane bounds. Qt's own reader limit is raised to the same figure.
qint64 DecodeByteLimit();

// The decoded picture turned upright: only a SHORT tag with a value of 2..8
// turns it; anything else leaves it as decoded.
QImage ApplyOrientationTag(const DecodedImage& decoded);

}  // namespace imaging
