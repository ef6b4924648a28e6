// The whole decode path of outside bytes: the checks made before decoding
// (picture size against the limits, PNG chunks inside the data), Qt's
// readers and libheif, the rows of a PNG cut short, the orientation tag
// parsed from the same bytes and the turn.
//   build-fuzz/fuzz/decode_fuzz -max_len=65536 -max_total_time=60 fuzz/corpus/decode
#include <QByteArray>
#include <QCoreApplication>
#include <QImageReader>
#include <cstddef>
#include <cstdint>

#include "imaging/Decode.h"
#include "imaging/Exif.h"
#include "imaging/Heif.h"

namespace {

// Pictures the decoder would accept but that take the fuzzer seconds each
// to decode: the limits are what matters for them, and those are checked
// from the header alone.
constexpr qint64 kFuzzDecodePixels = qint64(1) << 22;

// As the program learns it before decoding: a reader asked for the size of
// a PNG would already allocate what its text chunks claim.
QSize ClaimedSize(const QByteArray& bytes) { return imaging::ClaimedPictureSize(bytes); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Plugin loading (JPEG, TIFF, WebP, GIF, MNG readers) behaves as in the program.
  static QCoreApplication app(*argc, *argv);
  // The first decode sets Qt's reader allocation limit for the process; lower
  // it afterwards so that readers which learn the size only while decoding
  // stay within the fuzzer's memory.
  imaging::DecodeData(QByteArray("warm-up"));
  QImageReader::setAllocationLimit(64);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  const QSize claimed = ClaimedSize(bytes);
  const qint64 pixels = claimed.isValid() ? qint64(claimed.width()) * claimed.height() : 0;
  const bool refusedByLimits = claimed.isValid() && !imaging::PictureSizeAllowed(claimed, imaging::AvailableMemory());
  // The decoder checks the chunks before any reader sees the bytes (a
  // reader asked for the size already allocates what a chunk claims); only
  // a PNG cut short still decodes, from the rows that arrived, within the
  // limits and marked as incomplete.
  if (!imaging::ChunkedDataFits(bytes, imaging::AvailableMemory())) {
    if (pixels > kFuzzDecodePixels && !refusedByLimits) return 0;
    const imaging::DecodedImage decoded = imaging::DecodeData(bytes);
    if (!decoded.image.isNull() && (!decoded.incomplete || refusedByLimits)) __builtin_trap();
    return 0;
  }
  // Too many scans, or too much work over the frame: refused before any
  // reader decodes a block.
  if (!imaging::JpegScansFit(bytes)) {
    if (!imaging::DecodeData(bytes).image.isNull()) __builtin_trap();
    return 0;
  }
  if (pixels > kFuzzDecodePixels && !refusedByLimits) return 0;

  const imaging::DecodedImage decoded = imaging::DecodeData(bytes);
  if (decoded.image.isNull()) {
    if (decoded.orientation) __builtin_trap();  // a failure carries nothing
    return 0;
  }
  if (refusedByLimits) __builtin_trap();
  if (qint64(decoded.image.width()) * decoded.image.height() > imaging::kMaxPicturePixels) __builtin_trap();
  // The parser gives the same answer on the bytes the decoder saw; a HEIF
  // picture is turned by its own boxes and carries no tag.
  const auto tag = imaging::IsHeif(bytes) ? std::nullopt : imaging::FindOrientationTag(data, size);
  if (tag.has_value() != decoded.orientation.has_value()) __builtin_trap();
  const QImage upright = imaging::ApplyOrientationTag(decoded);
  if (upright.isNull() ||
      qint64(upright.width()) * upright.height() != qint64(decoded.image.width()) * decoded.image.height()) {
    __builtin_trap();
  }
  return 0;
}
