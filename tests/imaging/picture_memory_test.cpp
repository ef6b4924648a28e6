// Picture memory (huge-page blocks reused by size) and the banded PNG writer:
// both must give exactly the pixels the stock paths give.
#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "imaging/ImageOps.h"
#include "imaging/PictureMemory.h"
#include "imaging/PngEncoder.h"

namespace {

QImage NoisyPicture(int w, int h, QImage::Format format, uint32_t seed) {
  QImage image(w, h, QImage::Format_ARGB32);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Smooth areas and noisy ones, so every row filter gets chosen somewhere.
    for (int x = 0; x < w; ++x) line[x] = (x / 16 + y / 16) % 3 == 0 ? rng() : qRgba(x, y, x + y, 255 - x);
  }
  return image.convertToFormat(format);
}

TEST(PictureMemory, ImagesAreAlignedBlocksLaidOutAsQtLaysThem) {
  const struct {
    QSize size;
    QImage::Format format;
    bool block;
  } cases[] = {
      {{6000, 400}, QImage::Format_RGB32, true},
      {{3001, 500}, QImage::Format_BGR888, true},  // rows padded to 4 bytes
      {{100, 100}, QImage::Format_RGB32, false},   // small: QImage's own memory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.width());
    QImage image = imaging::NewPictureImage(c.size, c.format);
    ASSERT_FALSE(image.isNull());
    const QImage reference(c.size, c.format);
    EXPECT_EQ(image.bytesPerLine(), reference.bytesPerLine());
    EXPECT_EQ(image.format(), c.format);
    EXPECT_EQ(imaging::IsPictureImage(image), c.block);
    // Writable in place, not copied away on the first write.
    const uchar* before = image.constBits();
    image.fill(Qt::red);
    EXPECT_EQ(image.constBits(), before);
    EXPECT_EQ(image.pixel(c.size.width() - 1, c.size.height() - 1), qRgb(255, 0, 0));
  }
  EXPECT_TRUE(imaging::NewPictureImage(QSize(0, 10), QImage::Format_RGB32).isNull());
}

TEST(PictureMemory, ABlockOfARepeatedSizeIsReused) {
  imaging::ReleaseKeptPictureBlocks();
  const uchar* first = nullptr;
  {
    const QImage a = imaging::NewPictureImage(QSize(2000, 1000), QImage::Format_RGB32);
    first = a.constBits();
  }
  const QImage b = imaging::NewPictureImage(QSize(2000, 1000), QImage::Format_RGB32);
  EXPECT_EQ(b.constBits(), first);
  // A copy that outlives the image keeps its block alive: a new image must
  // get other memory.
  QImage c = imaging::NewPictureImage(QSize(2000, 1000), QImage::Format_RGB32);
  EXPECT_NE(c.constBits(), b.constBits());
}

TEST(PictureMemory, ConversionGivesTheStockConversionsPixels) {
  const QImage::Format sources[] = {QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_Indexed8,
                                    QImage::Format_Grayscale16, QImage::Format_RGBA64, QImage::Format_Mono};
  for (QImage::Format format : sources) {
    SCOPED_TRACE(int(format));
    const QImage source = NoisyPicture(700, 433, format, 5);  // 433 rows: a partial last band
    const QImage ours = imaging::ConvertToPictureImage(source, QImage::Format_RGB32);
    const QImage stock = source.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ours.size(), stock.size());
    EXPECT_TRUE(imaging::IsPictureImage(ours));
    EXPECT_EQ(ours, stock);
  }
}

// The PNG's chunks in order, and the concatenated IDAT data.
struct PngChunks {
  QList<QByteArray> types;
  QByteArray ihdr, phys, idat;
};
PngChunks ReadChunks(const QByteArray& png) {
  PngChunks chunks;
  EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(png.constData() + at);
    const qsizetype length = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    const QByteArray type = png.mid(at + 4, 4), data = png.mid(at + 8, length);
    const auto* crcAt = reinterpret_cast<const uint8_t*>(png.constData() + at + 8 + length);
    const uint32_t crc = uint32_t(crcAt[0]) << 24 | crcAt[1] << 16 | crcAt[2] << 8 | crcAt[3];
    EXPECT_EQ(crc, uint32_t(crc32(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + at + 4), 4),
                                  reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))))
        << type.toStdString();
    if (chunks.types.isEmpty() || chunks.types.back() != type) chunks.types.append(type);
    if (type == "IHDR") chunks.ihdr = data;
    if (type == "pHYs") chunks.phys = data;
    if (type == "IDAT") chunks.idat += data;
    at += 12 + length;
  }
  return chunks;
}

TEST(PngEncoder, ReadsBackExactlyWhateverTheBandsAndFormat) {
  const struct {
    int w, h;
    QImage::Format format;
    int threads;
  } cases[] = {
      {1, 1, QImage::Format_BGR888, 1},
      {5, 3, QImage::Format_RGB32, 2},       // too small to split
      {640, 480, QImage::Format_BGR888, 4},  // four bands, each with the one before as dictionary
      {641, 257, QImage::Format_RGB32, 3},
      {300, 301, QImage::Format_ARGB32, 2},  // alpha dropped
      {200, 100, QImage::Format_Indexed8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " threads " << c.threads);
    const QImage picture = NoisyPicture(c.w, c.h, c.format, uint32_t(c.w));
    const QByteArray png = imaging::EncodePng(picture, c.threads);
    ASSERT_FALSE(png.isEmpty());

    const PngChunks chunks = ReadChunks(png);
    // Every picture has a resolution (Qt gives new ones the screen's): pHYs
    // is all there is beside the pixels.
    EXPECT_EQ(chunks.types, (QList<QByteArray>{"IHDR", "pHYs", "IDAT", "IEND"}));
    ASSERT_EQ(chunks.ihdr.size(), 13);
    EXPECT_EQ(chunks.ihdr.mid(8), QByteArray("\x08\x02\x00\x00\x00", 5));  // 8-bit RGB, not interlaced
    // One valid zlib stream (its Adler-32 checked) of filtered rows.
    std::vector<uint8_t> raw(std::size_t(c.h) * (1 + 3 * std::size_t(c.w)) + 1);
    uLongf rawSize = uLongf(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(chunks.idat.constData()),
                         uLong(chunks.idat.size())),
              Z_OK);
    EXPECT_EQ(rawSize, uLongf(raw.size() - 1));

    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32));
  }
}

// A big picture goes out a round of bands at a time: many rounds make the
// same pixels as one, and a write that fails stops the writing there.
TEST(PngEncoder, WrittenRoundByRoundReadsBackAndStopsAtAFailedWrite) {
  const QImage picture = NoisyPicture(1000, 700, QImage::Format_BGR888, 3);
  QByteArray png;
  int writes = 0;
  // Bands of 64 K pixels, two a round: eleven bands in six rounds.
  ASSERT_TRUE(imaging::detail::WritePngBands(
      [&](const char* data, std::size_t size) {
        png.append(data, qsizetype(size));
        ++writes;
        return true;
      },
      picture, 4, 2, qint64(1) << 17));
  const PngChunks chunks = ReadChunks(png);
  EXPECT_EQ(chunks.types, (QList<QByteArray>{"IHDR", "pHYs", "IDAT", "IEND"}));
  QBuffer buffer;
  buffer.setData(png);
  EXPECT_EQ(QImageReader(&buffer, "png").read().convertToFormat(QImage::Format_RGB32),
            picture.convertToFormat(QImage::Format_RGB32));

  for (const qsizetype room : {qsizetype(0), qsizetype(100), png.size() / 2, png.size() - 1}) {
    SCOPED_TRACE(room);
    qsizetype taken = 0;
    int afterFailure = 0;
    bool failed = false;
    const bool ok = imaging::detail::WritePngBands(
        [&](const char*, std::size_t size) {
          if (failed) ++afterFailure;
          if (taken + qsizetype(size) > room) return !(failed = true);
          taken += qsizetype(size);
          return true;
        },
        picture, 4, 2, qint64(1) << 17);
    EXPECT_FALSE(ok);
    EXPECT_EQ(afterFailure, 0);
  }
  EXPECT_GT(writes, 6);
}

TEST(PngEncoder, CarriesThePicturesResolution) {
  QImage picture = NoisyPicture(40, 30, QImage::Format_BGR888, 1);
  picture.setDotsPerMeterX(11811);
  picture.setDotsPerMeterY(5906);
  const PngChunks with = ReadChunks(imaging::EncodePng(picture));
  EXPECT_EQ(with.types, (QList<QByteArray>{"IHDR", "pHYs", "IDAT", "IEND"}));
  EXPECT_EQ(with.phys, QByteArray("\x00\x00\x2e\x23\x00\x00\x17\x12\x01", 9));
  QBuffer buffer;
  buffer.setData(imaging::EncodePng(picture));
  const QImage back = QImageReader(&buffer, "png").read();
  EXPECT_EQ(back.dotsPerMeterX(), 11811);
  EXPECT_EQ(back.dotsPerMeterY(), 5906);
  EXPECT_TRUE(imaging::EncodePng(QImage()).isEmpty());
}

}  // namespace

namespace {

// Dropping the fourth byte for the output format: the row loop works sixteen
// pixels at a time with the rest one by one, rows are split over threads.
TEST(OutputFormat, CopyMatchesQtConversion) {
  for (QSize size : {QSize(1, 1), QSize(15, 3), QSize(16, 2), QSize(37, 5), QSize(1001, 600)}) {
    SCOPED_TRACE(size.width());
    const QImage working = NoisyPicture(size.width(), size.height(), imaging::kWorkingFormat, 5);
    QImage output = imaging::NewPictureImage(size, imaging::kOutputFormat);
    ASSERT_FALSE(output.isNull());
    imaging::CopyToOutputFormat(working, output);
    EXPECT_EQ(output, working.convertToFormat(imaging::kOutputFormat));
  }
}

}  // namespace
