// The byte layouts of the clipboard blocks: written exactly as other
// programs expect them, read back, and refused whenever a field points
// outside the block.
#include <QByteArray>
#include <QImage>
#include <cstring>
#include <gtest/gtest.h>

#include "imaging/ClipboardBlocks.h"
#include "imaging/Decode.h"
#include "transfer_support.h"

namespace {

using namespace imaging;
using transfer_testing::DibOf;
using transfer_testing::Encode;
using transfer_testing::PatternImage;
using transfer_testing::Rgb32;

const uint8_t* U8(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

// Copying avoids an unaligned read, as for the field at offset 10 of a bitmap file. Nothing checks
// the range: pos + 4 must not exceed the size.
uint32_t Le32(const QByteArray& b, int pos) {
  uint32_t v;
  std::memcpy(&v, b.constData() + pos, 4);  // the tests run on little-endian machines
  return v;
}
// The non-const data() detaches the array first, so changing a copy of a good block leaves the
// good one as it was.
void SetLe32(QByteArray& b, int pos, uint32_t v) { std::memcpy(b.data() + pos, &v, 4); }

std::optional<DropFiles> Decode(const QByteArray& b) { return DecodeDropFiles(U8(b), std::size_t(b.size())); }

// ---------------------------------------------------------------------------
// File list

TEST(DropFilesBlock, OneNameIsLaidOutByteForByte) {
  const QString path = QStringLiteral("/run/user/1000/{5DB2ECAB-E045-4E79-BEA6-90E21F38D16E}.tmp.png");
  const QByteArray block = EncodeDropFiles({path});
  const int n = int(path.size());
  // 20 header bytes, two per UTF-16 unit, then two 2-byte terminators. This path has 61 units, so
  // the block is 24 + 122 = 146 bytes.
  ASSERT_EQ(block.size(), 24 + 2 * n);
  EXPECT_EQ(Le32(block, 0), 20u);  // pFiles
  EXPECT_EQ(Le32(block, 4), 0u);
  EXPECT_EQ(Le32(block, 8), 0u);
  EXPECT_EQ(Le32(block, 12), 0u);
  EXPECT_EQ(Le32(block, 16), 1u);  // fWide
  EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(block.constData() + 20), n), path);
  EXPECT_EQ(block.mid(20 + 2 * n), QByteArray(4, '\0'));  // name and list terminators
}

TEST(DropFilesBlock, NamesReadBackInOrderWideAndNarrow) {
  const QStringList names{QStringLiteral("/a/写真.png"), QStringLiteral("/b/c.jpg")};
  const auto wide = Decode(EncodeDropFiles(names));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->wide, 1u);
  EXPECT_EQ(wide->names, names);

  // An 8-bit list, its names starting further in than the header ends.
  QByteArray narrow(24, '\0');
  // Names start at 24, four bytes after the 20-byte header, so a reader that assumes 20 would find
  // zeros and an empty list. The flag at 16 stays 0, which marks 8-bit names.
  SetLe32(narrow, 0, 24);
  // The length is given because the text holds zero bytes: 10 + 1 for the first name, 10 + 1 for
  // the second, and 1 to end the list.
  narrow += QByteArray("/x/one.png\0/x/two.bmp\0\0", 23);
  const auto read = Decode(narrow);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->wide, 0u);
  EXPECT_EQ(read->names, (QStringList{"/x/one.png", "/x/two.bmp"}));

  // An empty list is a valid block and must decode to no names, unlike a refused block, which
  // gives no value at all.
  const auto empty = Decode(EncodeDropFiles({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->names.isEmpty());
}

TEST(DropFilesBlock, BlocksThatDoNotHoldTheirNamesAreRefused) {
  const QByteArray good = EncodeDropFiles({QStringLiteral("/a.png")});
  struct Case {
    const char* what;
    QByteArray block;
  };
  QByteArray offsetPastEnd = good;
  SetLe32(offsetPastEnd, 0, uint32_t(good.size()));
  QByteArray offsetHuge = good;
  // An offset this large wraps if a length is added in 32 bits: 0xFFFFFFF0 + 32 gives 16, which
  // would look as if it lay inside the block.
  SetLe32(offsetHuge, 0, 0xFFFFFFF0u);
  QByteArray narrowUnterminated(20, '\0');
  SetLe32(narrowUnterminated, 0, 20);
  // Appending a C string leaves out its terminating zero, so the block ends right after the last
  // letter.
  narrowUnterminated += "/a.png";
  // The good block is 36 bytes: 20 of header, 12 of name, 2 + 2 of terminators. Cutting 4 removes
  // both terminators, cutting 2 leaves only the name's own, and cutting 5 also splits the last
  // character.
  const Case cases[] = {
      {"empty", QByteArray()},
      {"header cut short", good.left(19)},
      {"names start at the end", offsetPastEnd},
      {"names start far beyond", offsetHuge},
      {"wide name without terminator", good.left(good.size() - 4)},
      {"wide list without terminator", good.left(good.size() - 2)},
      {"wide name cut inside a character", good.left(good.size() - 5)},
      {"narrow name without terminator", narrowUnterminated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Decode(c.block).has_value());
  }
}

// ---------------------------------------------------------------------------
// Device-independent bitmap

TEST(DibBlock, BitsStartAfterTheColourTableTheBitCountImplies) {
  struct Case {
    uint16_t bitCount;
    uint32_t compression;
    uint32_t clrUsed;
    // Expected number of 4-byte entries between header and bits. Up to 8 bits, clrUsed counts,
    // with 0 meaning the full palette, so 4 bits give 16. Bit fields at 16 or 32 bits add three
    // masks before clrUsed colours: 3 + 2 = 5. Unsupported pairs of depth and compression give 0
    // whatever clrUsed says.
    uint64_t entries;
  } const cases[] = {
      {1, kBiRgb, 0, 2},          {1, kBiRgb, 1, 2},         {4, kBiRgb, 0, 16},
      {4, kBiRgb, 3, 3},          {8, kBiRgb, 0, 256},       {8, kBiRgb, 7, 7},
      {16, kBiBitfields, 0, 3},   {32, kBiBitfields, 0, 3},  {32, kBiBitfields, 2, 5},
      {16, kBiRgb, 0, 0},         {32, kBiRgb, 4, 4},        {32, 4 /* JPEG */, 9, 0},
      {16, 1 /* RLE8 */, 9, 0},   {24, kBiRgb, 0, 0},        {24, kBiRgb, 6, 6},
      {24, kBiBitfields, 0, 0},   {2, kBiRgb, 5, 0},         {0, 4, 5, 0},
      {8, kBiRgb, 0xFFFFFFFFu, 0xFFFFFFFFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitCount << " bits, compression " << c.compression
                                    << ", clrUsed " << c.clrUsed);
    BitmapInfoHeader h;
    h.size = 40;
    h.bitCount = c.bitCount;
    h.compression = c.compression;
    h.clrUsed = c.clrUsed;
    // The sum needs 64 bits: the last case gives 40 + 4 * 4294967295 = 17179869220, which 32 bits
    // would cut down to a small offset that looks valid.
    EXPECT_EQ(DibBitsOffset(h), 40 + 4 * c.entries);
  }
}

TEST(DibBlock, HeaderFieldsReadBackAndTheSizeKeepsItsLow16Bits) {
  BitmapInfoHeader h;
  h.size = 0x00010028;  // 40 in the low half
  h.width = 7;
  h.height = -3;
  h.planes = 1;
  h.bitCount = 32;
  h.compression = kBiBitfields;
  h.sizeImage = 84;
  h.xPelsPerMeter = 2835;
  h.yPelsPerMeter = -1;
  h.clrUsed = 2;
  h.clrImportant = 1;
  const QByteArray bytes = WriteBitmapInfoHeader(h);
  ASSERT_EQ(bytes.size(), 40);
  const auto read = ReadBitmapInfoHeader(U8(bytes), 40);
  ASSERT_TRUE(read);
  // Written as 0x00010028 but read back as 0x28, so the high half does not survive the round trip.
  EXPECT_EQ(read->size, 40u);
  EXPECT_EQ(read->width, 7);
  EXPECT_EQ(read->height, -3);
  EXPECT_EQ(read->planes, 1);
  EXPECT_EQ(read->bitCount, 32);
  EXPECT_EQ(read->compression, kBiBitfields);
  EXPECT_EQ(read->sizeImage, 84u);
  EXPECT_EQ(read->xPelsPerMeter, 2835);
  EXPECT_EQ(read->yPelsPerMeter, -1);
  EXPECT_EQ(read->clrUsed, 2u);
  EXPECT_EQ(read->clrImportant, 1u);
  // The array still holds all 40 bytes; the length passed in is what must be respected.
  EXPECT_FALSE(ReadBitmapInfoHeader(U8(bytes), 39).has_value());
}

// Qt's own BMP files, without the file header, come back as the same file:
// the computed bits offset matches what the writer put there.
TEST(DibBlock, QtBitmapFilesComeBackWhole) {
  QImage indexed = PatternImage(9, 5).convertToFormat(QImage::Format_Indexed8);
  const QImage cases[] = {PatternImage(9, 5), indexed,
                          PatternImage(13, 4).convertToFormat(QImage::Format_Mono)};
  for (const QImage& image : cases) {
    SCOPED_TRACE(image.format());
    const QByteArray file = Encode(image, "BMP");
    // A BMP file header is 14 bytes; what follows it is laid out like the clipboard block. The
    // indexed and mono pictures have a colour table before their bits, so a miscounted table shows
    // up as a wrong offset in the rebuilt file header.
    const QByteArray dib = file.mid(14);
    EXPECT_EQ(DibToBitmapFile(U8(dib), std::size_t(dib.size())), file);
  }
}

// A 32-bit picture with colour masks, rows top-down: masks deliberately
// not in the usual order, so pixels decode right only if the masks are
// read as masks and the bits are taken 12 bytes after the header.
QByteArray BitfieldsDib(int width, int height, const std::vector<uint32_t>& pixels) {
  BitmapInfoHeader h;
  h.size = 40;
  h.width = width;
  // A negative height means the first stored row is the top one, so callers list pixels in reading
  // order. They must pass width * height of them; 4-byte pixels need no row padding.
  h.height = -height;
  h.planes = 1;
  h.bitCount = 32;
  h.compression = kBiBitfields;
  QByteArray block = WriteBitmapInfoHeader(h);
  for (uint32_t mask : {0x000000FFu, 0x0000FF00u, 0x00FF0000u}) {  // red, green, blue
    block.append(reinterpret_cast<const char*>(&mask), 4);
  }
  for (uint32_t p : pixels) block.append(reinterpret_cast<const char*>(&p), 4);
  return block;
}

TEST(DibBlock, BitfieldsPictureHasItsBitsTwelveBytesAfterTheHeader) {
  // Stored as 0x00BBGGRR under these masks.
  const QByteArray dib = BitfieldsDib(2, 2, {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00804020});
  const QByteArray file = DibToBitmapFile(U8(dib), std::size_t(dib.size()));
  ASSERT_FALSE(file.isEmpty());
  // 66 in all. Leaving out the masks would give 54, and the three masks would then be read as the
  // first pixels.
  EXPECT_EQ(Le32(file, 10), 14u + 40u + 12u);  // bfOffBits
  const QImage image = Rgb32(DecodeData(file).image);
  ASSERT_EQ(image.size(), QSize(2, 2));
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
  // 0x00804020 under the masks: the low byte 0x20 is red, 0x40 is green and 0x80 is blue. Reading
  // it in the usual order would swap red and blue.
  EXPECT_EQ(image.pixel(1, 1), qRgb(0x20, 0x40, 0x80));
}

TEST(DibBlock, TruncatedAndOversizedBlocksAreRefused) {
  const QByteArray good = DibOf(PatternImage(5, 3));  // 24 bits, rows of 16 bytes
  // The unchanged block must be accepted first; otherwise the refusals below could come from a
  // fault they all share.
  ASSERT_FALSE(DibToBitmapFile(U8(good), std::size_t(good.size())).isEmpty());
  struct Case {
    const char* what;
    QByteArray block;
  };
  const auto with = [&good](int pos, uint32_t value) {
    QByteArray b = good;
    SetLe32(b, pos, value);
    return b;
  };
  // The bit count at offset 14 is only 2 bytes wide; a 4-byte write there would also overwrite the
  // compression field at 16.
  const auto with16 = [&good](int pos, uint16_t value) {
    QByteArray b = good;
    std::memcpy(b.data() + pos, &value, 2);
    return b;
  };
  // Offsets used here: 0 header size, 4 width, 8 height, 14 bit count, 32 colours used. Four rows
  // need 64 bytes where three rows supply 48. Both large colour counts come to 36 if 40 + 4 *
  // count is kept in 32 bits, which would seem to fit. The most negative height has no positive
  // counterpart in 32 bits, so it cannot simply be negated.
  const Case cases[] = {
      {"empty", QByteArray()},
      {"shorter than the header", good.left(39)},
      {"header only", good.left(40)},
      {"last row cut short", good.left(good.size() - 1)},
      {"header size below 40", with(0, 12)},
      {"header size beyond the block", with(0, 0xFFFF)},
      {"colour table beyond the block", with(32, 0x3FFFFFFF)},
      {"colour table count that would wrap 32 bits", with(32, 0xFFFFFFFF)},
      {"no width", with(4, 0)},
      {"negative width", with(4, 0xFFFFFFFF)},
      {"no height", with(8, 0)},
      {"more rows than bits", with(8, 4)},
      {"most negative height", with(8, 0x80000000u)},
      {"wider than the bits", with(4, 0x7FFFFFFF)},
      {"8-bit palette claimed for the 24-bit bits", with16(14, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(DibToBitmapFile(U8(c.block), std::size_t(c.block.size())).isEmpty());
  }
}

// ---------------------------------------------------------------------------
// Virtual file descriptor

TEST(FileGroupDescriptorBlock, CountAndFirstNameAtTheirOffsets) {
  const QByteArray one = EncodeFileGroupDescriptor({QStringLiteral("Photo.JPG")});
  // A 4-byte count, then 592 bytes for each descriptor. The name begins 72 bytes into its
  // descriptor, hence 76 in the block, and has room for 260 UTF-16 units (520 bytes) up to the
  // end.
  ASSERT_EQ(one.size(), 4 + 592);
  EXPECT_EQ(Le32(one, 0), 1u);
  EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(one.constData() + 76), 9),
            QStringLiteral("Photo.JPG"));

  // A count of 0 still decodes, with an empty name. A name of 300 characters is cut to 259, which
  // leaves the last of the 260 units for the terminator.
  struct Case {
    QStringList names;
    uint32_t count;
    QString first;
  } const cases[] = {
      {{}, 0, QString()},
      {{"写真.png"}, 1, "写真.png"},
      {{"a.png", "b.gif"}, 2, "a.png"},
      {{QString(300, QLatin1Char('x'))}, 1, QString(259, QLatin1Char('x'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.join(',').toStdString());
    const QByteArray block = EncodeFileGroupDescriptor(c.names);
    const auto read = DecodeFileGroupDescriptor(U8(block), std::size_t(block.size()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->count, c.count);
    EXPECT_EQ(read->firstName, c.first);
  }
}

TEST(FileGroupDescriptorBlock, NameWithoutTerminatorIsTakenWholeAndShortBlocksAreRefused) {
  QByteArray full = EncodeFileGroupDescriptor({QStringLiteral("a")});
  for (int i = 0; i < 260; ++i) {
    // Fills all 260 units, low byte first, through offset 77 + 2 * 259 = 595, the last byte of the
    // block. A reader that kept looking for a terminator would run off the end.
    full[76 + 2 * i] = 'y';
    full[77 + 2 * i] = 0;
  }
  const auto read = DecodeFileGroupDescriptor(U8(full), std::size_t(full.size()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->firstName, QString(260, QLatin1Char('y')));

  // Nothing at all, one byte short of the count, and one byte short of the first descriptor.
  for (int size : {0, 3, 4 + 591}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(DecodeFileGroupDescriptor(U8(full), std::size_t(size)).has_value());
  }
  // A count claiming more descriptors than follow still names the first.
  QByteArray claimsTwo = full;
  SetLe32(claimsTwo, 0, 2);
  const auto two = DecodeFileGroupDescriptor(U8(claimsTwo), std::size_t(claimsTwo.size()));
  ASSERT_TRUE(two);
  // The count is returned as claimed, so a caller must not take it as the number of descriptors
  // present.
  EXPECT_EQ(two->count, 2u);
}

}  // namespace
