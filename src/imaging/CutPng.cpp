#include "imaging/CutPng.h"

#include <QSize>
#include <cstring>
#include <zlib.h>

#include "imaging/Decode.h"

namespace imaging {
namespace {

uint32_t Be32(const uint8_t* d) { return (uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | d[3]; }

void AppendChunk(QByteArray& out, const char* type, const QByteArray& data) {
  const uint32_t length = uint32_t(data.size());
  const char head[8] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length),
                        type[0], type[1], type[2], type[3]};
  out.append(head, 8);
  out.append(data);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
  const char tail[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
  out.append(tail, 4);
}

}  // namespace

std::optional<CompletedPng> CompleteCutPng(const QByteArray& bytes, qint64 availableBytes) {
  static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.constData());
  const qint64 size = bytes.size();
  if (size < 33 || std::memcmp(d, kSignature, 8) != 0) return std::nullopt;
  if (Be32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0) return std::nullopt;
  const uint32_t width = Be32(d + 16), height = Be32(d + 20);
  const int depth = d[24], colourType = d[25], interlace = d[28];
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || interlace != 0) return std::nullopt;
  if (!PictureSizeAllowed(QSize(int(width), int(height)), availableBytes)) return std::nullopt;
  int channels = 0;
  switch (colourType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return std::nullopt;
  }
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return std::nullopt;
  const qint64 rowBytes = 1 + (qint64(width) * channels * depth + 7) / 8;  // with its filter byte

  // The chunks before the image data are kept (palette, transparency,
  // colour profile), the image data gathered, whole chunks or not.
  QByteArray before, compressed;
  qint64 pos = 8;
  bool sawData = false;
  while (pos + 8 <= size) {
    const qint64 length = Be32(d + pos);
    const char* type = bytes.constData() + pos + 4;
    if (length > 0x7FFFFFFF) return std::nullopt;
    const qint64 available = std::min(length, size - pos - 8);
    const bool whole = pos + 12 + length <= size;
    if (std::memcmp(type, "IEND", 4) == 0) return std::nullopt;  // not cut
    if (std::memcmp(type, "IDAT", 4) == 0) {
      sawData = true;
      compressed.append(bytes.constData() + pos + 8, qsizetype(available));
    } else if (sawData) {
      break;  // the data is over: what follows is of no use to the rows
    } else if (whole && std::memcmp(type, "IHDR", 4) != 0) {
      before.append(bytes.constData() + pos, qsizetype(length + 12));
    }
    if (!whole) break;
    pos += length + 12;
  }
  if (compressed.isEmpty()) return std::nullopt;

  // As many rows as the data that arrived inflates to.
  const qint64 rawSize = rowBytes * height;
  QByteArray raw(qsizetype(rawSize), '\0');
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_in = uInt(compressed.size());
  qint64 produced = 0;
  while (produced < rawSize) {
    const qint64 room = std::min<qint64>(rawSize - produced, qint64(1) << 30);
    stream.next_out = reinterpret_cast<Bytef*>(raw.data() + produced);
    stream.avail_out = uInt(room);
    const int status = inflate(&stream, Z_SYNC_FLUSH);
    produced += room - qint64(stream.avail_out);
    if (status != Z_OK) break;  // the end, the data's end, or damage: what came out stands
    if (stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  inflateEnd(&stream);
  const qint64 rows = produced / rowBytes;
  // Every row there: not cut, whatever follows the data (or does not: the
  // file may have been read only as far as its rows).
  if (rows <= 0 || rows >= qint64(height)) return std::nullopt;
  // Rows that never arrived stay zero, with filter 0: none of them depends
  // on a row that did not arrive.
  std::memset(raw.data() + rows * rowBytes, 0, std::size_t(rawSize - rows * rowBytes));

  QByteArray recompressed(qsizetype(compressBound(uLong(rawSize))), Qt::Uninitialized);
  uLongf packed = uLongf(recompressed.size());
  if (compress2(reinterpret_cast<Bytef*>(recompressed.data()), &packed, reinterpret_cast<const Bytef*>(raw.constData()),
                uLong(rawSize), 1) != Z_OK) {
    return std::nullopt;
  }
  recompressed.truncate(qsizetype(packed));
  raw = QByteArray();

  CompletedPng result;
  result.png.append(bytes.constData(), 8 + 25);  // signature and header chunk, as they were
  result.png.append(before);
  AppendChunk(result.png, "IDAT", recompressed);
  AppendChunk(result.png, "IEND", QByteArray());
  result.rowsPresent = int(rows);
  result.height = int(height);
  return result;
}

}  // namespace imaging
