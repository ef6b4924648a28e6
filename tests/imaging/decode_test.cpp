// Decoding files and memory: every format Qt reads, broken files refused,
// oversized headers refused before anything is allocated.
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/resource.h>
#endif

#include "imaging/Decode.h"
#include "repeated_scans.h"
#include "test_support.h"

namespace {

using testing_support::EncodeImage;

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

int MaxChannelDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return worst;
}

void AppendBe32(QByteArray& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.append(char((v >> shift) & 0xFF));
}

uint32_t Crc32(const QByteArray& b) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : b) {
    crc ^= uint8_t(ch);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

void AppendPngChunk(QByteArray& png, const char* type, const QByteArray& payload) {
  AppendBe32(png, uint32_t(payload.size()));
  const QByteArray typed = QByteArray(type, 4) + payload;
  png.append(typed);
  AppendBe32(png, Crc32(typed));
}

// A zlib stream of `n` zero bytes made of 258-byte back-references, so that it
// stays small however large `n` is.
QByteArray ZlibOfZeros(uint64_t n) {
  QByteArray out("\x78\x01", 2);
  uint32_t pending = 0;
  int pendingBits = 0;
  const auto put = [&](uint32_t value, int count) {  // deflate packs bits LSB first
    pending |= value << pendingBits;
    pendingBits += count;
    while (pendingBits >= 8) {
      out.append(char(pending & 0xFF));
      pending >>= 8;
      pendingBits -= 8;
    }
  };
  const auto huffman = [&](uint32_t code, int length) {  // ... but Huffman codes MSB first
    for (int i = length - 1; i >= 0; --i) put((code >> i) & 1, 1);
  };
  put(1, 1);  // last block
  put(1, 2);  // fixed Huffman codes
  uint64_t left = n;
  if (left > 0) {
    huffman(0x30, 8);  // literal 0
    --left;
  }
  for (; left >= 258; left -= 258) {
    huffman(0xC5, 8);  // length 258
    huffman(0, 5);     // distance 1
  }
  for (; left > 0; --left) huffman(0x30, 8);
  huffman(0, 7);  // end of block
  if (pendingBits > 0) put(0, 8 - pendingBits);
  AppendBe32(out, (uint32_t(n % 65521) << 16) | 1);  // Adler-32 of zeros
  return out;
}

QByteArray Png(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType, const QByteArray& idat) {
  QByteArray png("\x89PNG\r\n\x1A\n", 8);
  QByteArray ihdr;
  AppendBe32(ihdr, width);
  AppendBe32(ihdr, height);
  ihdr.append(char(bitDepth));
  ihdr.append(char(colourType));
  ihdr.append(QByteArray(3, '\0'));  // deflate, no filter, no interlace
  AppendPngChunk(png, "IHDR", ihdr);
  AppendPngChunk(png, "IDAT", idat);
  AppendPngChunk(png, "IEND", {});
  return png;
}

// An all-black 1-bit grey PNG, complete and valid.
QByteArray BlackMonoPng(uint32_t width, uint32_t height) {
  const uint64_t rowBytes = 1 + (uint64_t(width) + 7) / 8;  // filter byte + pixels
  return Png(width, height, 1, 0, ZlibOfZeros(rowBytes * height));
}

// GIF89a with a 4-colour global table and one full-size frame per index grid.
// The LZW stream sends a clear code before every pixel, so every code stays
// 3 bits wide and no string table is ever built: valid, if not small.
QByteArray Gif(int width, int height, const std::vector<std::vector<int>>& frames) {
  QByteArray gif("GIF89a", 6);
  const auto le16 = [&gif](int v) {
    gif.append(char(v & 0xFF));
    gif.append(char((v >> 8) & 0xFF));
  };
  le16(width);
  le16(height);
  gif.append(char(0x91));  // global table of 4 entries
  gif.append('\0');
  gif.append('\0');
  gif.append(QByteArray("\xE0\x10\x10\x10\xE0\x10\x10\x10\xE0\xF0\xF0\x10", 12));
  for (const std::vector<int>& indices : frames) {
    gif.append(QByteArray("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8));  // 0.1 s, no transparency
    gif.append(',');
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    gif.append('\0');
    gif.append('\x02');  // LZW minimum code size

    QByteArray packed;
    uint32_t bits = 0;
    int bitCount = 0;
    const auto code = [&](int c) {
      bits |= uint32_t(c) << bitCount;
      bitCount += 3;
      while (bitCount >= 8) {
        packed.append(char(bits & 0xFF));
        bits >>= 8;
        bitCount -= 8;
      }
    };
    for (int index : indices) {
      code(4);  // clear
      code(index);
    }
    code(5);  // end of information
    if (bitCount > 0) packed.append(char(bits & 0xFF));
    for (int pos = 0; pos < packed.size(); pos += 255) {
      const QByteArray block = packed.mid(pos, 255);
      gif.append(char(block.size()));
      gif.append(block);
    }
    gif.append('\0');
  }
  gif.append(';');
  return gif;
}

long PeakResidentKiB() {
#if defined(__unix__)
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#else
  return 0;
#endif
}

int OpenFileCount() {
  return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

TEST(DecodePngSuiteTest, ValidFilesDecodeAtTheirSizeAndBrokenOnesFail) {
  const QString data = testing_support::TestDataDir();
  const QDir dir(data + "/pngsuite/png");
  if (data.isEmpty() || !dir.exists()) GTEST_SKIP() << "no PngSuite in the test data folder";

  const QStringList files = dir.entryList({"*.png"}, QDir::Files, QDir::Name);
  int valid = 0, broken = 0;
  std::vector<std::string> wrong;
  for (const QString& name : files) {
    const QString path = dir.filePath(name);
    const imaging::DecodedImage decoded = imaging::DecodeFile(path);
    if (name.startsWith('x')) {
      ++broken;
      if (!decoded.image.isNull()) wrong.push_back(name.toStdString() + " decoded, but is broken");
      continue;
    }
    ++valid;
    const QSize header = QImageReader(path).size();
    if (decoded.image.isNull()) {
      wrong.push_back(name.toStdString() + " failed");
    } else if (decoded.image.size() != header) {
      wrong.push_back(name.toStdString() + " has the wrong size");
    }
  }
  EXPECT_GT(valid, 0);
  EXPECT_GT(broken, 0);
  EXPECT_TRUE(wrong.empty()) << [&] {
    std::string all;
    for (const std::string& w : wrong) all += w + "\n";
    return all;
  }();
}

TEST(DecodeFileTest, NonPicturesGiveANullImage) {
  testing_support::TempDir dir;
  WriteFile(dir.file("notes.png"), "These are my notes, not a picture.\n");
  WriteFile(dir.file("empty.jpg"), QByteArray());
  WriteFile(dir.file("cut.png"), EncodeImage(testing_support::PatternImage(40, 30), "png").left(60));
  QDir().mkpath(dir.file("folder.png"));
  for (const char* name : {"notes.png", "empty.jpg", "cut.png", "folder.png", "missing.png"}) {
    SCOPED_TRACE(name);
    const imaging::DecodedImage decoded = imaging::DecodeFile(dir.file(name));
    EXPECT_TRUE(decoded.image.isNull());
    EXPECT_FALSE(decoded.orientation.has_value());
  }
  EXPECT_TRUE(imaging::DecodeData(QByteArray()).image.isNull());
  EXPECT_TRUE(imaging::DecodeData("GIF89a and then nothing useful").image.isNull());
}

TEST(DecodeLimitTest, MonoFixtureIsAValidPicture) {
  const QByteArray zeros = ZlibOfZeros(100000);
  QByteArray withLength;
  AppendBe32(withLength, 100000);
  EXPECT_EQ(qUncompress(withLength + zeros), QByteArray(100000, '\0'));

  const imaging::DecodedImage decoded = imaging::DecodeData(BlackMonoPng(3001, 70));
  ASSERT_EQ(decoded.image.size(), QSize(3001, 70));
  EXPECT_EQ(decoded.image.pixel(3000, 69), qRgb(0, 0, 0));
}

TEST(DecodeLimitTest, HeaderClaimingTooLargeAPictureFailsAtOnce) {
  const qint64 limit = imaging::DecodeByteLimit();
  ASSERT_GT(limit, qint64(128) << 20) << "no higher than Qt's default, which refuses ~32 megapixels";
  // A 1-bit picture needs 32 times less memory as it is stored than at the
  // 4 bytes a pixel the document will hold it in; Qt's readers only see the
  // former. libpng refuses widths above a million itself, so stay there.
  const uint32_t overLimitRows = uint32_t(limit / (4 * 1000000) + 1);
  struct Case {
    const char* name;
    QByteArray png;
    uint32_t width, height;
  };
  const QByteArray tokenIdat("\x78\x9C\x63\x00\x00\x00\x01\x00\x01", 9);
  const Case cases[] = {
      {"RGB 100000 x 100000", Png(100000, 100000, 8, 2, tokenIdat), 100000, 100000},
      {"RGB 65536 x 65536, 0 bytes in 32-bit arithmetic", Png(65536, 65536, 8, 2, tokenIdat), 65536, 65536},
      {"complete 1-bit picture just over the limit", BlackMonoPng(1000000, overLimitRows), 1000000, overLimitRows},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      QBuffer buffer;
      buffer.setData(c.png);
      buffer.open(QIODevice::ReadOnly);
      ASSERT_EQ(QImageReader(&buffer).size(), QSize(int(c.width), int(c.height)))
          << "the fixture's header must claim the size under test";
    }
    const QString path = dir.file("huge.png");
    WriteFile(path, c.png);

    const long peakBefore = PeakResidentKiB();
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(imaging::DecodeFile(path).image.isNull());
    EXPECT_TRUE(imaging::DecodeData(c.png).image.isNull());
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_LT(PeakResidentKiB() - peakBefore, 64 * 1024) << "KiB of peak memory grew while refusing";
  }
}

// A progressive JPEG that repeats one cheap scan: a hundred kilobytes that
// would keep the decoder walking the whole frame thousands of times.
TEST(DecodeLimitTest, RepeatedScansAreRefusedBeforeDecoding) {
  struct Case {
    int width, height, scans;
    bool decodes;
  };
  const Case cases[] = {
      {1024, 1024, 1000, true},    // the most scans allowed, on a small frame
      {1024, 1024, 1001, false},   // one scan more
      {8000, 8000, 3000, false},   // as found: 3000 scans on a 64-megapixel frame
      {8000, 8000, 251, false},    // few enough scans, but too much work on this frame
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.scans << " scans");
    const QByteArray jpeg = testing_support::RepeatedScanJpeg(c.width, c.height, c.scans);
    ASSERT_FALSE(jpeg.isEmpty());
    ASSERT_EQ(jpeg.count(QByteArray("\xFF\xDA", 2)), c.scans) << "the fixture must hold the scans under test";
    const QString path = dir.file("scans.jpg");
    WriteFile(path, jpeg);
    const imaging::DecodedImage decoded = imaging::DecodeFile(path);
    EXPECT_EQ(decoded.image.isNull(), !c.decodes);
    if (c.decodes) {
      EXPECT_EQ(decoded.image.size(), QSize(c.width, c.height));
    }
  }
}

// Files far larger than their picture: only the header and what the decoder
// needs are read. The padding is a hole in the file (no disk is used), read
// back as zeros.
TEST(DecodeLimitTest, FilesAreReadOnlyAsFarAsTheirPictureNeeds) {
  constexpr qint64 kPadding = qint64(3) << 30;
  const QImage picture = testing_support::PatternImage(64, 48);
  struct Case {
    const char* name;
    QByteArray start;
    bool decodes;
  };
  const Case cases[] = {
      {"zeros.png", QByteArray(), false},                               // 3 GiB of zeros named .png
      {"junk-after.jpg", EncodeImage(picture, "jpeg"), true},          // a picture, then 3 GiB more
      {"junk-after.png", EncodeImage(picture, "png"), true},
      {"junk-after.webp", EncodeImage(picture, "webp"), true},
      {"junk-in-scan.jpg", EncodeImage(picture, "jpeg").chopped(2), false},  // no end: read to its limit only
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.file(c.name);
    WriteFile(path, c.start);
    ASSERT_TRUE(QFile::resize(path, c.start.size() + kPadding));
    const long peakBefore = PeakResidentKiB();
    const imaging::DecodedImage decoded = imaging::DecodeFile(path);
    EXPECT_EQ(decoded.image.isNull(), !c.decodes);
    if (c.decodes) {
      EXPECT_EQ(decoded.image.size(), picture.size());
    }
    EXPECT_LT(PeakResidentKiB() - peakBefore, 256 * 1024) << "KiB of peak memory grew while reading";
  }
}

// 8000 x 4500 at 4 bytes a pixel is 144 MB, past the 128 MB Qt allows by default.
TEST(DecodeLimitTest, PictureAboveQtsDefaultLimitDecodes) {
  QImage big(8000, 4500, QImage::Format_RGB32);
  big.fill(qRgb(10, 120, 200));
  big.setPixel(0, 0, qRgb(255, 0, 0));
  big.setPixel(7999, 4499, qRgb(0, 255, 0));
  testing_support::TempDir dir;
  const QString path = dir.file("big.png");
  {
    QImageWriter writer(path, "png");
    writer.setCompression(1);
    ASSERT_TRUE(writer.write(big)) << writer.errorString().toStdString();
  }
  big = QImage();
  const imaging::DecodedImage decoded = imaging::DecodeFile(path);
  ASSERT_EQ(decoded.image.size(), QSize(8000, 4500));
  EXPECT_EQ(decoded.image.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(decoded.image.pixel(7999, 4499), qRgb(0, 255, 0));
  EXPECT_EQ(decoded.image.pixel(4000, 2000), qRgb(10, 120, 200));
}

TEST(DecodeFileTest, AnimatedGifGivesItsFirstFrame) {
  const int w = 4, h = 3;
  const std::vector<int> first = {0, 1, 2, 3, 1, 2, 3, 0, 3, 3, 0, 1};
  const QByteArray gif = Gif(w, h, {first, std::vector<int>(12, 1), std::vector<int>(12, 2)});
  testing_support::TempDir dir;
  const QString path = dir.file("three.gif");
  WriteFile(path, gif);
  ASSERT_EQ(QImageReader(path).imageCount(), 3) << "the fixture must hold three frames";

  const QRgb palette[4] = {qRgb(0xE0, 0x10, 0x10), qRgb(0x10, 0xE0, 0x10), qRgb(0x10, 0x10, 0xE0),
                           qRgb(0xF0, 0xF0, 0x10)};
  for (const imaging::DecodedImage& decoded : {imaging::DecodeFile(path), imaging::DecodeData(gif)}) {
    ASSERT_EQ(decoded.image.size(), QSize(w, h));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        EXPECT_EQ(decoded.image.pixel(x, y), palette[first[size_t(y * w + x)]]) << x << "," << y;
      }
    }
  }
}

TEST(DecodeFileTest, RoundTripsEveryWritableFormat) {
  struct Case {
    const char* format;
    const char* suffix;
    int tolerance;
  };
  const Case cases[] = {
      {"png", "png", 0}, {"bmp", "bmp", 0}, {"tiff", "tif", 0}, {"webp", "webp", 0}, {"jpeg", "jpg", 24},
  };
  // Smooth, so that JPEG's chroma subsampling stays within a small error, yet
  // no two pixels alike.
  QImage original(37, 21, QImage::Format_RGB32);
  for (int y = 0; y < original.height(); ++y) {
    for (int x = 0; x < original.width(); ++x) original.setPixel(x, y, qRgb(20 + 5 * x, 30 + 9 * y, 200 - 2 * x - 3 * y));
  }
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const QByteArray bytes = EncodeImage(original, c.format);
    const QString path = dir.file(QString("picture.") + c.suffix);
    WriteFile(path, bytes);
    for (const imaging::DecodedImage& decoded : {imaging::DecodeFile(path), imaging::DecodeData(bytes)}) {
      // Qt's TIFF writer records orientation 1; whatever is there must leave it as it is.
      const QImage upright = imaging::ApplyOrientationTag(decoded);
      ASSERT_EQ(upright.size(), original.size());
      EXPECT_LE(MaxChannelDifference(upright, original), c.tolerance);
    }
  }
}

TEST(DecodeFileTest, ContentWinsOverAMisleadingSuffix) {
  const QImage original = testing_support::PatternImage(16, 9);
  testing_support::TempDir dir;
  const QString path = dir.file("really-a-bmp.png");
  WriteFile(path, EncodeImage(original, "bmp"));
  const imaging::DecodedImage decoded = imaging::DecodeFile(path);
  ASSERT_EQ(decoded.image.size(), original.size());
  EXPECT_EQ(MaxChannelDifference(decoded.image, original), 0);
}

TEST(DecodeFileTest, LeavesNoFileOpenOrMapped) {
  if (!QDir("/proc/self/fd").exists()) GTEST_SKIP() << "needs /proc";
  testing_support::TempDir dir;
  const QString good = dir.file("good-picture.png");
  const QString bad = dir.file("bad-picture.png");
  WriteFile(good, EncodeImage(testing_support::PatternImage(20, 10), "png"));
  WriteFile(bad, "not a picture");
  const auto mapped = [](const QString& path) {
    QFile maps("/proc/self/maps");
    maps.open(QIODevice::ReadOnly);
    return maps.readAll().contains(path.toUtf8());
  };

  const int before = OpenFileCount();
  ASSERT_FALSE(imaging::DecodeFile(good).image.isNull());
  EXPECT_TRUE(imaging::DecodeFile(bad).image.isNull());
  EXPECT_EQ(OpenFileCount(), before);
  EXPECT_FALSE(mapped(good));
  EXPECT_FALSE(mapped(bad));
}

}  // namespace

namespace {

QString HeifData(const char* name) { return QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/heif/") + QLatin1String(name); }

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Photos from phones (tests/data/heif, made by make_heif.py there with
// libheif's own encoders): decoded, upright by their rotation box alone
// (the EXIF copy of it is not applied again), in sRGB.
TEST(DecodeHeifTest, PhotosFromPhonesOpenUprightInSRgb) {
  struct Probe {
    QPoint at;
    QRgb colour;
  };
  const Probe upright[] = {{{3, 3}, qRgb(40, 200, 40)},    // the green corner, top left
                           {{18, 20}, qRgb(200, 30, 30)},  // red on the left
                           {{40, 20}, qRgb(30, 60, 200)}};
  const Probe p3[] = {{{5, 5}, qRgb(255, 0, 0)}, {{40, 5}, qRgb(0, 0, 0)}};
  struct Case {
    const char* file;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"plain.heic", {std::begin(upright), std::end(upright)}},
      {"plain.avif", {std::begin(upright), std::end(upright)}},
      {"turned.heic", {std::begin(upright), std::end(upright)}},
      {"p3.heic", {std::begin(p3), std::end(p3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (bool fromFile : {true, false}) {
      const imaging::DecodedImage decoded =
          fromFile ? imaging::DecodeFile(HeifData(c.file)) : imaging::DecodeData(ReadAll(HeifData(c.file)));
      ASSERT_FALSE(decoded.image.isNull());
      const QImage image = imaging::ApplyOrientationTag(decoded);
      EXPECT_EQ(image.size(), QSize(48, 32));
      EXPECT_FALSE(image.colorSpace().isValid());
      for (const Probe& p : c.probes) {
        SCOPED_TRACE(testing::Message() << p.at.x() << "," << p.at.y());
        const QRgb got = image.pixel(p.at);
        // Lossy coding of flat areas, and the profile's rounding.
        EXPECT_NEAR(qRed(got), qRed(p.colour), 12);
        EXPECT_NEAR(qGreen(got), qGreen(p.colour), 12);
        EXPECT_NEAR(qBlue(got), qBlue(p.colour), 12);
      }
    }
  }
}

// The limits of every other format: a header claiming a picture past them
// is refused as too large before anything is decoded; a file cut short
// is refused as damaged.
TEST(DecodeHeifTest, OversizedAndCutShortFilesAreRefused) {
  const QByteArray plain = ReadAll(HeifData("plain.heic"));
  ASSERT_FALSE(plain.isEmpty());
  // Sizes are in "ispe" properties (of the coded and of the shown image):
  // 4 bytes of version and flags, then width and height.
  ASSERT_GT(plain.indexOf("ispe"), 0);
  for (const auto& [width, height] : {std::pair{20000u, 20000u}, std::pair{65535u, 65535u}, std::pair{250000u, 1001u}}) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    QByteArray huge = plain;
    for (qsizetype ispe = huge.indexOf("ispe"); ispe >= 0; ispe = huge.indexOf("ispe", ispe + 1)) {
      for (int i = 0; i < 4; ++i) {
        huge[ispe + 8 + i] = char((width >> (24 - 8 * i)) & 0xFF);
        huge[ispe + 12 + i] = char((height >> (24 - 8 * i)) & 0xFF);
      }
    }
    const imaging::DecodedImage decoded = imaging::DecodeData(huge);
    EXPECT_TRUE(decoded.image.isNull());
    EXPECT_TRUE(decoded.tooLarge);
  }
  for (qsizetype keep : {qsizetype(16), plain.size() / 2, plain.size() - 20}) {
    SCOPED_TRACE(keep);
    const imaging::DecodedImage decoded = imaging::DecodeData(plain.left(keep));
    EXPECT_TRUE(decoded.image.isNull());
    EXPECT_FALSE(decoded.tooLarge);
  }
}

}  // namespace

namespace {

// A smooth picture whose rows all differ, so that rows that arrived can be
// told from rows that did not.
QImage Gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
  return image;
}

// A file cut short (a download or copy that stopped) opens as far as its
// data goes and says so; the part that never arrived is grey, not black.
TEST(DecodeCutShortTest, CutJpegAndPngOpenMarkedIncomplete) {
  const QImage source = Gradient(160, 120);
  struct Case {
    const char* format;
    double kept;
  };
  const Case cases[] = {{"png", 0.5}, {"png", 0.9}, {"jpeg", 0.5}, {"jpeg", 0.9}};
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " cut to " << c.kept);
    const QByteArray whole = EncodeImage(source, c.format);
    const QByteArray cut = whole.left(qsizetype(whole.size() * c.kept));
    const QString path = dir.file(QStringLiteral("cut.") + QLatin1String(c.format));
    WriteFile(path, cut);
    for (const imaging::DecodedImage& decoded : {imaging::DecodeData(cut), imaging::DecodeFile(path)}) {
      ASSERT_FALSE(decoded.image.isNull());
      EXPECT_TRUE(decoded.incomplete);
      EXPECT_EQ(decoded.image.size(), source.size());
      // The first rows arrived; the last one did not.
      const QRgb top = decoded.image.pixel(80, 2), bottom = decoded.image.pixel(80, 119);
      EXPECT_NEAR(qRed(top), qRed(source.pixel(80, 2)), 8);
      EXPECT_NEAR(qGreen(top), qGreen(source.pixel(80, 2)), 8);
      EXPECT_NEAR(qRed(bottom), 128, 8);
      EXPECT_NEAR(qGreen(bottom), 128, 8);
      EXPECT_NEAR(qBlue(bottom), 128, 8);
    }
    // The whole file is whole.
    const imaging::DecodedImage full = imaging::DecodeData(whole);
    ASSERT_FALSE(full.image.isNull());
    EXPECT_FALSE(full.incomplete);
  }
  // So is a PNG whose text chunks follow its rows, as ImageMagick writes
  // them, read whole or only as far as its rows.
  const QString sample = QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/detect-sample.png");
  QFile file(sample);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  for (const imaging::DecodedImage& decoded : {imaging::DecodeFile(sample), imaging::DecodeData(file.readAll())}) {
    ASSERT_FALSE(decoded.image.isNull());
    EXPECT_FALSE(decoded.incomplete);
  }
}

// What cannot be shown as the rows that arrived is still refused: an
// interlaced PNG spreads them over the whole picture, and a cut inside the
// header leaves no row at all.
TEST(DecodeCutShortTest, CutsThatLeaveNoRowsAreRefused) {
  const QByteArray png = EncodeImage(Gradient(64, 48), "png");
  const qsizetype firstData = png.indexOf("IDAT");
  ASSERT_GT(firstData, 0);
  for (qsizetype keep : {qsizetype(20), firstData, firstData + 8}) {
    SCOPED_TRACE(keep);
    const imaging::DecodedImage decoded = imaging::DecodeData(png.left(keep));
    EXPECT_TRUE(decoded.image.isNull());
    EXPECT_FALSE(decoded.incomplete);
  }
  const QString interlaced = QStringLiteral("/png/basi2c08.png");
  const QByteArray suite = qEnvironmentVariable("VELMORA_TESTDATA").toUtf8();
  QFile file(QString::fromUtf8(suite) + QStringLiteral("/pngsuite") + interlaced);
  if (!file.open(QIODevice::ReadOnly)) GTEST_SKIP() << "PngSuite not found (VELMORA_TESTDATA): no interlaced file";
  const QByteArray bytes = file.readAll();
  EXPECT_FALSE(imaging::DecodeData(bytes).image.isNull());
  EXPECT_TRUE(imaging::DecodeData(bytes.left(bytes.size() * 3 / 4)).image.isNull());
}

}  // namespace
