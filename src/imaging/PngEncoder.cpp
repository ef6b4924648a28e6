#include "imaging/PngEncoder.h"

#include "imaging/Parallel.h"
#include "imaging/SystemLimits.h"

#include <QIODevice>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace imaging {
namespace {

// Faster than zlib's default level by far, and on photographs within a few
// percent of its size once the rows are filtered. Level 1 is faster still
// but, with these filters, larger on every kind of picture measured
// (BM_PngLevel: 8 % larger on the bench's photo with text, 19 % on a
// 24-megapixel photo-like picture, 2-10 % on real photographs, 0.3 % on a
// screenshot; 10-40 % faster), so the smaller file wins.
constexpr int kLevel = 4;
constexpr int kWindow = 32768;
constexpr int kRowsPerFeed = 16;

// A picture's row as R, G, B bytes, whatever the picture's format.
class RowReader {
 public:
  explicit RowReader(const QImage& picture) : picture_(picture) {
    format_ = picture.format();
    if (format_ != QImage::Format_BGR888 && format_ != QImage::Format_RGB888 &&
        format_ != QImage::Format_RGB32 && format_ != QImage::Format_ARGB32) {
      converted_ = picture.convertToFormat(QImage::Format_RGB888);
      format_ = QImage::Format_RGB888;
    }
  }
  bool Ok() const { return !Source().isNull(); }
  void Read(int y, uint8_t* rgb) const {
    const QImage& src = Source();
    const uint8_t* in = src.constScanLine(y);
    const int w = src.width();
    switch (format_) {
      case QImage::Format_RGB888:
        std::memcpy(rgb, in, std::size_t(w) * 3);
        break;
      case QImage::Format_BGR888:
        for (int x = 0; x < w; ++x, in += 3, rgb += 3) {
          rgb[0] = in[2];
          rgb[1] = in[1];
          rgb[2] = in[0];
        }
        break;
      default:  // 32-bit B, G, R, X in memory
        for (int x = 0; x < w; ++x, in += 4, rgb += 3) {
          rgb[0] = in[2];
          rgb[1] = in[1];
          rgb[2] = in[0];
        }
        break;
    }
  }

 private:
  const QImage& Source() const { return converted_.isNull() ? picture_ : converted_; }
  const QImage& picture_;
  QImage converted_;
  QImage::Format format_;
};

inline uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

inline uint32_t Cost(const uint8_t* row, std::size_t n) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += uint32_t(std::abs(int(int8_t(row[i]))));
  return sum;
}

// Filters `cur` (with `prev`, zeros above the first row) into out: the
// filter type byte and n bytes. Tries all five filters, keeps the one with
// the least sum of absolute differences.
void FilterRow(const uint8_t* prev, const uint8_t* cur, std::size_t n, uint8_t* out, uint8_t* trial) {
  constexpr std::size_t bpp = 3;
  uint8_t* best = out + 1;
  out[0] = 0;
  std::memcpy(best, cur, n);
  uint32_t bestCost = Cost(best, n);
  auto consider = [&](uint8_t type) {
    const uint32_t c = Cost(trial, n);
    if (c < bestCost) {
      bestCost = c;
      out[0] = type;
      std::memcpy(best, trial, n);
    }
  };
  // Sub
  for (std::size_t i = 0; i < bpp; ++i) trial[i] = cur[i];
  for (std::size_t i = bpp; i < n; ++i) trial[i] = uint8_t(cur[i] - cur[i - bpp]);
  consider(1);
  // Up
  for (std::size_t i = 0; i < n; ++i) trial[i] = uint8_t(cur[i] - prev[i]);
  consider(2);
  // Average
  for (std::size_t i = 0; i < bpp; ++i) trial[i] = uint8_t(cur[i] - (prev[i] >> 1));
  for (std::size_t i = bpp; i < n; ++i) trial[i] = uint8_t(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
  consider(3);
  // Paeth
  for (std::size_t i = 0; i < bpp; ++i) trial[i] = uint8_t(cur[i] - prev[i]);
  for (std::size_t i = bpp; i < n; ++i) trial[i] = uint8_t(cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
  consider(4);
}

struct Band {
  int firstRow = 0, endRow = 0;
  bool last = false;
  std::vector<uint8_t> compressed;
  uint32_t adler = 1;
  uint64_t length = 0;  // filtered bytes
  bool ok = false;
};

void CompressBand(const RowReader& rows, int width, int level, Band& band) {
  const std::size_t n = std::size_t(width) * 3, filtered = n + 1;
  std::vector<uint8_t> prev(n, 0), cur(n), trial(n);
  std::vector<uint8_t> feed(filtered * kRowsPerFeed);

  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  auto pump = [&](int flush) {
    for (;;) {
      const std::size_t room = std::max<std::size_t>(z.avail_in / 2 + 4096, 65536);
      const std::size_t old = band.compressed.size();
      band.compressed.resize(old + room);
      z.next_out = band.compressed.data() + old;
      z.avail_out = uInt(room);
      const int r = deflate(&z, flush);
      band.compressed.resize(old + room - z.avail_out);
      if (r == Z_STREAM_ERROR) return false;
      if (flush == Z_NO_FLUSH) {
        if (z.avail_in == 0) return true;
      } else if (flush == Z_FINISH) {
        if (r == Z_STREAM_END) return true;
      } else if (z.avail_out != 0) {
        return true;  // everything flushed
      }
    }
  };

  // Room for the worst case up front: untouched, it costs no memory, and the
  // band's output never has to move.
  band.compressed.reserve(deflateBound(&z, uLong(filtered * std::size_t(band.endRow - band.firstRow))) + 65536);
  bool ok = true;
  if (band.firstRow > 0) {
    // The previous band's last filtered bytes, made again here, so that
    // matches across the cut are found as a single stream would.
    const int need = int((kWindow + filtered - 1) / filtered);
    const int from = std::max(0, band.firstRow - need);
    std::vector<uint8_t> dict(filtered * std::size_t(band.firstRow - from));
    if (from > 0) rows.Read(from - 1, prev.data());
    for (int y = from; y < band.firstRow; ++y) {
      rows.Read(y, cur.data());
      FilterRow(prev.data(), cur.data(), n, dict.data() + filtered * std::size_t(y - from), trial.data());
      std::swap(prev, cur);
    }
    const std::size_t take = std::min<std::size_t>(dict.size(), kWindow);
    ok = deflateSetDictionary(&z, dict.data() + dict.size() - take, uInt(take)) == Z_OK;
  }

  for (int y = band.firstRow; ok && y < band.endRow;) {
    const int count = std::min(kRowsPerFeed, band.endRow - y);
    for (int i = 0; i < count; ++i, ++y) {
      rows.Read(y, cur.data());
      FilterRow(prev.data(), cur.data(), n, feed.data() + filtered * std::size_t(i), trial.data());
      std::swap(prev, cur);
    }
    const std::size_t bytes = filtered * std::size_t(count);
    band.adler = uint32_t(adler32(band.adler, feed.data(), uInt(bytes)));
    band.length += bytes;
    z.next_in = feed.data();
    z.avail_in = uInt(bytes);
    ok = pump(Z_NO_FLUSH);
  }
  // A band that is not the last ends on a byte boundary with its blocks
  // open-ended (a sync flush), so the next band's blocks follow on directly.
  if (ok) ok = pump(band.last ? Z_FINISH : Z_SYNC_FLUSH);
  deflateEnd(&z);
  band.ok = ok;
}

void PutUint32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

bool PutChunk(const PngSink& sink, const char type[4], const uint8_t* data, std::size_t length) {
  std::vector<uint8_t> head;
  PutUint32(head, uint32_t(length));
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (length) crc = crc32_z(crc, data, length);
  std::vector<uint8_t> tail;
  PutUint32(tail, uint32_t(crc));
  return sink(reinterpret_cast<const char*>(head.data()), head.size()) &&
         (!length || sink(reinterpret_cast<const char*>(data), length)) &&
         sink(reinterpret_cast<const char*>(tail.data()), 4);
}

constexpr std::size_t kChunk = std::size_t(1) << 20;  // IDAT chunk size

constexpr qint64 kRoundPixels = detail::kPngRoundPixels;

}  // namespace

QByteArray EncodePng(const QImage& picture, int threads) { return detail::EncodePngAtLevel(picture, kLevel, threads); }

bool WritePng(const PngSink& sink, const QImage& picture, int threads) {
  return detail::WritePngBands(sink, picture, kLevel, threads, kRoundPixels);
}

bool WritePng(QIODevice& out, const QImage& picture, int threads) {
  return WritePng([&out](const char* data, std::size_t size) { return out.write(data, qint64(size)) == qint64(size); },
                  picture, threads);
}

namespace detail {

QByteArray EncodePngAtLevel(const QImage& picture, int level, int threads) {
  QByteArray out;
  const bool ok = WritePngBands(
      [&out](const char* data, std::size_t size) {
        out.append(data, qsizetype(size));
        return true;
      },
      picture, level, threads, kRoundPixels);
  return ok ? out : QByteArray();
}

bool WritePngBands(const PngSink& sink, const QImage& picture, int level, int threads, qint64 roundPixels) {
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return false;
  const RowReader rows(picture);
  if (!rows.Ok()) return false;
  const int w = picture.width(), h = picture.height();
  const qint64 pixels = qint64(w) * h;

  if (threads <= 0) threads = UsableProcessors();
  // A band of fewer than 64 K pixels is not worth a thread; a round is one
  // band per thread, of at most `roundPixels` in all.
  const qint64 bandPixels = std::max<qint64>(1 << 16, roundPixels / threads);
  const qint64 byRounds = (pixels + bandPixels - 1) / bandPixels;
  const int bandCount = int(std::clamp<qint64>(std::max<qint64>(byRounds, std::min<qint64>(threads, pixels >> 16)), 1, h));

  if (!sink("\x89PNG\r\n\x1a\n", 8)) return false;
  std::vector<uint8_t> ihdr;
  PutUint32(ihdr, uint32_t(w));
  PutUint32(ihdr, uint32_t(h));
  const uint8_t rest[5] = {8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, adaptive filters, no interlace
  ihdr.insert(ihdr.end(), rest, rest + 5);
  if (!PutChunk(sink, "IHDR", ihdr.data(), ihdr.size())) return false;
  if (picture.dotsPerMeterX() > 0 || picture.dotsPerMeterY() > 0) {
    std::vector<uint8_t> phys;
    PutUint32(phys, uint32_t(picture.dotsPerMeterX()));
    PutUint32(phys, uint32_t(picture.dotsPerMeterY()));
    phys.push_back(1);  // per metre
    if (!PutChunk(sink, "pHYs", phys.data(), phys.size())) return false;
  }

  // The zlib stream: header (deflate, 32 KiB window), the bands' deflate
  // data, the Adler-32 of all filtered bytes, in IDAT chunks of at most
  // 1 MiB (readers join them). Each round's bands are compressed side by
  // side, then written in order and let go before the next round starts.
  const uint8_t header[2] = {0x78, 0x5E};
  if (!PutChunk(sink, "IDAT", header, 2)) return false;
  uint32_t adler = 1;
  for (int first = 0; first < bandCount; first += threads) {
    const int count = std::min(threads, bandCount - first);
    std::vector<Band> bands(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      bands[i].firstRow = int(qint64(h) * (first + i) / bandCount);
      bands[i].endRow = int(qint64(h) * (first + i + 1) / bandCount);
      bands[i].last = first + i == bandCount - 1;
    }
    RunParallel(count, count, [&](int i, int) { CompressBand(rows, w, level, bands[i]); });
    for (Band& b : bands) {
      if (!b.ok) return false;
      adler = uint32_t(adler32_combine(adler, b.adler, z_off_t(b.length)));
      for (std::size_t at = 0; at < b.compressed.size(); at += kChunk)
        if (!PutChunk(sink, "IDAT", b.compressed.data() + at, std::min(kChunk, b.compressed.size() - at))) return false;
      std::vector<uint8_t>().swap(b.compressed);
    }
  }
  std::vector<uint8_t> check;
  PutUint32(check, adler);
  return PutChunk(sink, "IDAT", check.data(), 4) && PutChunk(sink, "IEND", nullptr, 0);
}

}  // namespace detail
}  // namespace imaging
