#pragma once
// Reading the EXIF orientation tag straight from a file's bytes, and turning
// a picture the way that tag says. The tag is parsed by hand (not through
// Qt's readers) so that the document decides, once, whether to turn the
// picture, whatever the container and whatever Qt's readers do with it.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace imaging {

// The EXIF orientation tag (0x0112) of an image file held in memory: JPEG
// (APP1 "Exif\0\0"), TIFF (the file's own first IFD), PNG (`eXIf` chunk) and
// WebP (RIFF `EXIF` chunk).
// `type` is the tag's TIFF field type (3 = SHORT, 4 = LONG, ...); `value` is
// its first value as a signed 16-bit number (for SHORT: the first 2 bytes of
// the value field in the TIFF's byte order).
// std::nullopt when there is no such tag or any structure on the way to it is
// malformed (truncated segments or chunks, offsets past the end, entry counts
// that do not fit). Only the first IFD is read: damage after it does not
// count, nor do stray bytes between JPEG segments (the decoder skips them).
struct OrientationTag {
  uint16_t type;
  int16_t value;
};
std::optional<OrientationTag> FindOrientationTag(const uint8_t* data, std::size_t size);

// Turns `image` as the orientation value says, returning the result:
// 2 mirror left-right; 3 turn 180°; 4 flip top-bottom; 5 transpose;
// 6 turn 90° clockwise; 7 transverse; 8 turn 270° clockwise;
// 1 and any other value: unchanged.
QImage OrientImage(const QImage& image, int orientation);

}  // namespace imaging
