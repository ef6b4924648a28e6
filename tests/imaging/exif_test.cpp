// The orientation tag: found in every container we read it from, refused when
// the structure around it is broken, and applied the right way round.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageWriter>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <gtest/gtest.h>

#include "imaging/Decode.h"
#include "imaging/Exif.h"
#include "test_support.h"

namespace {

using testing_support::EncodeImage;

using imaging::OrientationTag;

// ---------------------------------------------------------------------------
// Building binary structures by hand.

class Bytes {
 public:
  // Only u16() and u32() follow this flag, for TIFF data whose byte order varies. The be and le
  // methods keep one order whatever the flag says, as JPEG, PNG and RIFF fields need, so those
  // builders can start from a plain Bytes().
  explicit Bytes(bool bigEndian = false) : m_big(bigEndian) {}
  // The appenders return the object itself so that a structure reads as one chain in file order.
  // The mask keeps just the low byte, which is why the wider methods can pass a shifted value
  // without trimming it first.
  Bytes& u8(uint32_t v) {
    m_data.append(char(v & 0xFF));
    return *this;
  }
  // 0x0112 becomes 01 12 when big-endian and 12 01 when little-endian. Bits above the low 16 are
  // dropped.
  Bytes& u16(uint32_t v) { return m_big ? u8(v >> 8).u8(v) : u8(v).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return m_big ? u16(v >> 16).u16(v) : u16(v).u16(v >> 16); }
  Bytes& be16(uint32_t v) { return u8(v >> 8).u8(v); }
  Bytes& be32(uint32_t v) { return be16(v >> 16).be16(v); }
  Bytes& le32(uint32_t v) { return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24); }
  Bytes& raw(const QByteArray& b) {
    m_data.append(b);
    return *this;
  }
  // The length is passed by hand because several literals hold zero bytes: "Exif\0\0" taken as a C
  // string would lose its last two.
  Bytes& raw(const char* s, int n) {
    m_data.append(s, n);
    return *this;
  }
  // This refers into the object, and most callers chain from a temporary Bytes. They must copy the
  // result into a QByteArray, by return or by initialisation, before the full expression ends; a
  // kept reference would dangle.
  const QByteArray& data() const { return m_data; }

 private:
  QByteArray m_data;
  bool m_big;
};

// Overwrites in place, so the length of the fixture and the offsets behind the patch stay as they
// were. Both bytes must already exist in the array.
void Put16(QByteArray& b, int pos, uint32_t v, bool big) {
  b[pos] = char(big ? v >> 8 : v);
  b[pos + 1] = char(big ? v : v >> 8);
}
// The high half goes first in big-endian order and second in little-endian order. For example,
// 0x00010000 written little-endian gives 00 00 01 00.
void Put32(QByteArray& b, int pos, uint32_t v, bool big) {
  Put16(b, pos + (big ? 0 : 2), v >> 16, big);
  Put16(b, pos + (big ? 2 : 0), v & 0xFFFF, big);
}

// The CRC-32 that PNG uses, worked out one bit at a time from the lowest bit up, with no table to
// set up.
uint32_t Crc32(const QByteArray& b) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : b) {
    // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and
    // would flip the upper 24 bits of the sum as well.
    crc ^= uint8_t(ch);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// The length counts the payload alone, while the CRC covers type and payload but not the length.
// An empty chunk such as IEND is therefore 12 bytes long.
QByteArray PngChunk(const char* type, const QByteArray& payload) {
  const QByteArray typed = QByteArray(type, 4) + payload;
  return Bytes().be32(uint32_t(payload.size())).raw(typed).be32(Crc32(typed)).data();
}

// An EXIF TIFF block laid out like a camera's: IFD0 with Make and Orientation,
// linked to an IFD1 with one entry. The offsets below let tests break it.
struct ExifLayout {
  // These are offsets from the start of the TIFF block, not of the file, and must be kept in step
  // with ExifTiff(). The 8-byte header is followed by a 2-byte entry count and entries of 12
  // bytes, so the second entry starts at 8 + 2 + 12 = 22 and the link to IFD1 at 34.
  static constexpr int kIfd0 = 8;
  static constexpr int kOrientationTag = 22;
  static constexpr int kOrientationType = 24;
  static constexpr int kOrientationCount = 26;
  static constexpr int kOrientationValue = 30;
  static constexpr int kIfd0Next = 34;
  static constexpr int kIfd1 = 44;
  static constexpr int kIfd1Tag = 46;
  static constexpr int kIfd1Next = 58;
};

// Builds 62 bytes whatever the arguments, which the fixed offsets and the CRC position in the PNG
// cases rely on.
QByteArray ExifTiff(bool big, uint16_t type, uint32_t value) {
  Bytes b(big);
  b.raw(big ? "MM" : "II", 2).u16(42).u32(ExifLayout::kIfd0);
  b.u16(2);
  // Six characters do not fit in the entry's four value bytes, so the entry holds an offset
  // instead: 38, right after the link at 34 to 37.
  b.u16(0x010F).u16(2).u32(6).u32(38);  // Make, stored at 38
  b.u16(0x0112).u16(type).u32(1);
  // A SHORT sits in the first two of the four value bytes in either byte order. Big-endian 8 is 00
  // 08 00 00; written as a 32-bit number it would be 00 00 00 08 and read back as 0.
  if (type == 3) b.u16(value).u16(0);
  else b.u32(value);
  b.u32(ExifLayout::kIfd1);
  b.raw("Velmo\0", 6);
  // Starts at 44, after the six bytes of the Make string. Its one entry is a SHORT with count 1
  // and value 6, so changing nothing but its tag number turns it into a valid orientation.
  b.u16(1).u16(0x0103).u16(3).u32(1).u16(6).u16(0);  // IFD1: Compression
  b.u32(0);
  return b.data();
}

// The segment length includes its own two bytes and the six of the Exif header, but not the
// marker: a 62-byte block gives 70. The field has 16 bits, so the block may be at most 65527 bytes
// long.
QByteArray App1(const QByteArray& tiff) {
  return Bytes().u8(0xFF).u8(0xE1).be16(uint32_t(2 + 6 + tiff.size())).raw("Exif\0\0", 6).raw(tiff).data();
}

// SOI, the EXIF segment, EOI: all FindOrientationTag needs of a JPEG.
QByteArray JpegExif(const QByteArray& tiff) {
  return QByteArray("\xFF\xD8", 2) + App1(tiff) + QByteArray("\xFF\xD9", 2);
}
// SOI, marker and length take two bytes each and the Exif header six.
constexpr int kJpegTiff = 12;  // where the TIFF block starts in JpegExif()

QByteArray PngSignature() { return QByteArray("\x89PNG\r\n\x1A\n", 8); }

// There is no IDAT chunk, so this is enough for walking the chunks but is not a picture that could
// be decoded. Tests that decode use PngFile() instead.
QByteArray PngExif(const QByteArray& exifPayload) {
  const QByteArray ihdr = Bytes().be32(1).be32(1).u8(8).u8(2).u8(0).u8(0).u8(0).data();
  return PngSignature() + PngChunk("IHDR", ihdr) + PngChunk("eXIf", exifPayload) +
         PngChunk("IEND", {});
}

// The size field gives the payload without the padding. "abc" is stored as 12 bytes: 8 of header,
// 3 of payload and one zero, with a size of 3.
QByteArray RiffChunk(const char* fourcc, const QByteArray& payload) {
  QByteArray chunk = Bytes().raw(fourcc, 4).le32(uint32_t(payload.size())).raw(payload).data();
  // RIFF chunks start at even offsets; without this byte the next chunk would begin one byte too
  // early.
  if (payload.size() % 2) chunk.append('\0');
  return chunk;
}

// The RIFF size leaves out the first eight bytes of the file but counts the WEBP mark, hence the
// 4.
QByteArray Riff(const QByteArray& chunks) {
  return Bytes().raw("RIFF", 4).le32(uint32_t(4 + chunks.size())).raw("WEBP", 4).raw(chunks).data();
}

// The canvas is stored as width and height less one, in 24 bits each, lowest byte first. A 3 x 2
// picture gives 02 00 00 01 00 00 after the flags and three reserved bytes.
QByteArray Vp8x(int width, int height, uint8_t flags) {
  return RiffChunk("VP8X", Bytes().u8(flags).u8(0).u8(0).u8(0)
                               .u8(width - 1).u8((width - 1) >> 8).u8((width - 1) >> 16)
                               .u8(height - 1).u8((height - 1) >> 8).u8((height - 1) >> 16)
                               .data());
}
constexpr uint8_t kVp8xExifFlag = 0x08;

std::optional<OrientationTag> Find(const QByteArray& b) {
  return imaging::FindOrientationTag(reinterpret_cast<const uint8_t*>(b.constData()),
                                     std::size_t(b.size()));
}

// ---------------------------------------------------------------------------
// FindOrientationTag on hand-built bytes.

struct FoundCase {
  const char* name;
  // A function rather than ready bytes, so that the fixture is built inside the loop, under the
  // trace that names the case. Some builders hold checks of their own, whose failures then show
  // which case they belong to.
  std::function<QByteArray()> bytes;
  uint16_t type;
  // Signed, so that a stored 0xFFFF is expected back as -1.
  int16_t value;
};

TEST(ExifFindTest, ReadsTheTagFromEveryContainer) {
  const FoundCase cases[] = {
      {"jpeg little-endian SHORT", [] { return JpegExif(ExifTiff(false, 3, 6)); }, 3, 6},
      {"jpeg big-endian SHORT", [] { return JpegExif(ExifTiff(true, 3, 8)); }, 3, 8},
      {"jpeg big-endian LONG", [] { return JpegExif(ExifTiff(true, 4, 6)); }, 4, 6},
      {"jpeg little-endian LONG", [] { return JpegExif(ExifTiff(false, 4, 7)); }, 4, 7},
      {"value is signed", [] { return JpegExif(ExifTiff(true, 3, 0xFFFF)); }, 3, -1},
      {"jpeg with JFIF, XMP and comment first, and fill bytes",
       [] {
         // The XMP segment uses the same APP1 marker as Exif, so finding the tag means looking at
         // the segment's header and going on when it does not match. The extra 0xFF ahead of the
         // comment's 0xFF 0xFE is a fill byte, which JPEG allows before a marker.
         return Bytes().u8(0xFF).u8(0xD8)
             .u8(0xFF).u8(0xE0).be16(16).raw("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14)
             .u8(0xFF).u8(0xE1).be16(2 + 29).raw("http://ns.adobe.com/xap/1.0/\0", 29)
             .u8(0xFF).u8(0xFF).u8(0xFE).be16(2 + 3).raw("hi!", 3)
             .raw(App1(ExifTiff(false, 3, 5)))
             .u8(0xFF).u8(0xD9).data();
       },
       3, 5},
      {"tiff file, big-endian", [] { return ExifTiff(true, 3, 7); }, 3, 7},
      {"tiff file, little-endian", [] { return ExifTiff(false, 3, 2); }, 3, 2},
      {"png eXIf", [] { return PngExif(ExifTiff(true, 3, 2)); }, 3, 2},
      {"png eXIf with Exif header", [] { return PngExif(QByteArray("Exif\0\0", 6) + ExifTiff(false, 3, 3)); }, 3, 3},
      {"webp EXIF after an odd-sized chunk",
       [] {
         // The three-byte ICCP payload is followed by a padding byte, so EXIF is found only if the
         // walk rounds the chunk size up to even.
         return Riff(Vp8x(3, 2, kVp8xExifFlag) + RiffChunk("ICCP", "abc") +
                     RiffChunk("EXIF", ExifTiff(false, 3, 4)));
       },
       3, 4},
  };
  for (const FoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<OrientationTag> tag = Find(c.bytes());
    // An assertion, because the lines below read the tag. It ends the whole test, so cases after a
    // failing one do not run.
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->type, c.type);
    EXPECT_EQ(tag->value, c.value);
  }
}

// Other readers take the tag from a sound first directory whatever follows
// it, and skip stray bytes between JPEG segments as the decoder does.
TEST(ExifFindTest, DamageAfterTheFirstDirectoryOrBetweenSegmentsKeepsTheTag) {
  // The returned lambda runs later, in the loop, when the parameter is gone. It therefore keeps
  // its own copy of the damage function.
  const auto jpegWith = [](const std::function<void(QByteArray&)>& damage) {
    return [damage] {
      QByteArray b = JpegExif(ExifTiff(false, 3, 6));
      damage(b);
      return b;
    };
  };
  // Positions are relative to the TIFF block, so kJpegTiff is added here once. The patch is
  // little-endian because the fixture is.
  const auto link = [jpegWith](int pos, uint32_t v) {
    return jpegWith([pos, v](QByteArray& b) { Put32(b, kJpegTiff + pos, v, false); });
  };
  // The stray bytes go between the two bytes of SOI and the APP1 marker.
  const auto strayBefore = [](const QByteArray& stray) {
    return [stray] {
      const QByteArray b = JpegExif(ExifTiff(false, 3, 6));
      return b.left(2) + stray + b.mid(2);
    };
  };
  // The broken links cover an offset beyond the 62-byte block, one that turns small when added to
  // in 32 bits, and two loops, which a reader following links without a check would never leave.
  const FoundCase cases[] = {
      {"next IFD past end", link(ExifLayout::kIfd0Next, 0x10000), 3, 6},
      {"next IFD wraps 32 bits", link(ExifLayout::kIfd0Next, 0xFFFFFFF0u), 3, 6},
      {"IFD1 links back to IFD0", link(ExifLayout::kIfd1Next, ExifLayout::kIfd0), 3, 6},
      {"IFD1 links to itself", link(ExifLayout::kIfd1Next, ExifLayout::kIfd1), 3, 6},
      {"IFD1 entry count runs past end",
       jpegWith([](QByteArray& b) { Put16(b, kJpegTiff + ExifLayout::kIfd1, 0x7FFF, false); }), 3, 6},
      {"stray bytes after SOI", strayBefore(QByteArray("\x12\x34\x00", 3)), 3, 6},
      {"stuffed zero after SOI", strayBefore(QByteArray("\xFF\x00", 2)), 3, 6},
      {"stray bytes between a comment and the Exif segment",
       [] {
         // The comment's length of 5 ends it after "hi!", so the four bytes of "junk" belong to no
         // segment and have to be skipped to reach the next marker.
         return Bytes().u8(0xFF).u8(0xD8).u8(0xFF).u8(0xFE).be16(2 + 3).raw("hi!", 3).raw("junk", 4)
             .raw(App1(ExifTiff(true, 3, 8))).u8(0xFF).u8(0xD9).data();
       },
       3, 8},
  };
  for (const FoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<OrientationTag> tag = Find(c.bytes());
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->type, c.type);
    EXPECT_EQ(tag->value, c.value);
  }
}

struct NothingCase {
  const char* name;
  std::function<QByteArray()> bytes;
};

// Each case is one of the valid structures above with one thing broken, or
// something with no tag where it counts; none may produce a tag.
TEST(ExifFindTest, MalformedOrMissingGivesNothing) {
  // The fixture is checked before it is damaged. Otherwise a mistake in a builder would also give
  // no tag, and the case would pass for the wrong reason.
  const auto jpegWith = [](const std::function<void(QByteArray& tiffInJpeg)>& damage) {
    return [damage] {
      QByteArray b = JpegExif(ExifTiff(false, 3, 6));
      EXPECT_TRUE(Find(b).has_value()) << "the undamaged fixture must hold a tag";
      damage(b);
      return b;
    };
  };
  const auto tiffField32 = [jpegWith](int pos, uint32_t v) {
    return jpegWith([pos, v](QByteArray& b) { Put32(b, kJpegTiff + pos, v, false); });
  };
  const auto tiffField16 = [jpegWith](int pos, uint32_t v) {
    return jpegWith([pos, v](QByteArray& b) { Put16(b, kJpegTiff + pos, v, false); });
  };
  // Offset 4 is the length field, after SOI and the marker. It is big-endian even though the TIFF
  // block inside is little-endian. The undamaged value is 70; 2 + 6 + 30 leaves 30 bytes of TIFF,
  // which end just before the orientation's value.
  const auto app1Length = [jpegWith](uint32_t v) {
    return jpegWith([v](QByteArray& b) { Put16(b, 4, v, true); });
  };
  // Cutting 30 bytes off the end of this fixture removes the 12-byte IEND and the last 18 bytes of
  // the eXIf chunk.
  const auto pngWith = [](const std::function<void(QByteArray&)>& damage) {
    return [damage] {
      QByteArray b = PngExif(ExifTiff(false, 3, 6));
      EXPECT_TRUE(Find(b).has_value()) << "the undamaged fixture must hold a tag";
      damage(b);
      return b;
    };
  };
  // The correct RIFF size here is the file size less 8, so a case that writes the full size claims
  // eight bytes more than there are.
  const auto webpWith = [](const std::function<void(QByteArray&)>& damage) {
    return [damage] {
      QByteArray b = Riff(Vp8x(3, 2, kVp8xExifFlag) + RiffChunk("EXIF", ExifTiff(false, 3, 6)));
      EXPECT_TRUE(Find(b).has_value()) << "the undamaged fixture must hold a tag";
      damage(b);
      return b;
    };
  };
  constexpr int kPngIhdrLength = 8;
  // Counts the signature, the IHDR chunk (12 bytes around a payload of 13), the length and type of
  // eXIf and its 62-byte TIFF block. That leads to the first CRC byte, 103.
  constexpr int kPngExifCrc = 8 + 25 + 8 + 62;
  // Counts the RIFF header, the VP8X chunk (8 bytes of header and 10 of payload) and the EXIF
  // fourcc.
  constexpr int kWebpExifSize = 12 + 18 + 4;

  // Some of the damage is just past the edge. Five entries would end at 8 + 2 + 5 * 12 = 70 in a
  // block of 62 bytes, and an IFD0 offset of 0xFFFFFFF8 becomes 0 when 8 is added in 32 bits.
  const NothingCase cases[] = {
      // Broken structures.
      {"empty", [] { return QByteArray(); }},
      {"lone SOI", [] { return QByteArray("\xFF\xD8", 2); }},
      {"APP1 cut off by end of file", [] { return JpegExif(ExifTiff(false, 3, 6)).left(40); }},
      {"APP1 length below 2", app1Length(1)},
      {"APP1 length past end of file", app1Length(0xFFFF)},
      {"APP1 ends inside IFD0", app1Length(2 + 6 + 30)},
      {"Exif header cut short", app1Length(2 + 4)},
      {"unknown byte order", jpegWith([](QByteArray& b) { b[kJpegTiff] = 'M'; })},
      {"magic is not 42", tiffField16(2, 43)},
      {"IFD0 offset zero", tiffField32(4, 0)},
      {"IFD0 offset inside the header", tiffField32(4, 2)},
      {"IFD0 offset past end", tiffField32(4, 0x1000)},
      {"IFD0 offset wraps 32 bits", tiffField32(4, 0xFFFFFFF8u)},
      {"entry count runs past end", tiffField16(ExifLayout::kIfd0, 5)},
      {"entry count 0xFFFF", tiffField16(ExifLayout::kIfd0, 0xFFFF)},
      {"orientation with no values", tiffField32(ExifLayout::kOrientationCount, 0)},
      {"orientation values at offset past end",
       jpegWith([](QByteArray& b) {
         // Three SHORTs take six bytes, more than the value field holds, so the field now counts
         // as an offset. The next line points it at 4096, far beyond the block.
         Put32(b, kJpegTiff + ExifLayout::kOrientationCount, 3, false);
         Put32(b, kJpegTiff + ExifLayout::kOrientationValue, 0x1000, false);
       })},
      {"IFD0 cut off before its next link", app1Length(2 + 6 + ExifLayout::kIfd0Next + 2)},
      {"png eXIf with wrong CRC", pngWith([](QByteArray& b) { b[kPngExifCrc] = char(b[kPngExifCrc] ^ 1); })},
      {"png chunk length past end", pngWith([](QByteArray& b) { Put32(b, kPngIhdrLength, 0x00FFFFFF, true); })},
      {"png chunk length above 2^31", pngWith([](QByteArray& b) { Put32(b, kPngIhdrLength, 0x80000000u, true); })},
      {"png eXIf cut off", pngWith([](QByteArray& b) { b.chop(30); })},
      {"webp RIFF size past end", webpWith([](QByteArray& b) { Put32(b, 4, uint32_t(b.size()), false); })},
      {"webp chunk size past RIFF end", webpWith([](QByteArray& b) { Put32(b, kWebpExifSize, 0x7FFFFFF0u, false); })},
      // Well-formed, but no tag where it counts.
      {"tag only in IFD1 (the thumbnail)",
       jpegWith([](QByteArray& b) {
         // IFD0 loses its orientation and the entry in IFD1 becomes a valid one with value 6. A
         // reader that searched both directories would wrongly report it.
         Put16(b, kJpegTiff + ExifLayout::kOrientationTag, 0x0110, false);
         Put16(b, kJpegTiff + ExifLayout::kIfd1Tag, 0x0112, false);
       })},
      {"Exif segment after the scan starts",
       [] {
         // After the start-of-scan marker comes compressed picture data, so a search for segments
         // has to end there even though a complete Exif segment follows.
         return Bytes().u8(0xFF).u8(0xD8).u8(0xFF).u8(0xDA).be16(2).raw(App1(ExifTiff(false, 3, 6)))
             .u8(0xFF).u8(0xD9).data();
       }},
      {"APP1 that is not Exif",
       [] {
         QByteArray b = JpegExif(ExifTiff(false, 3, 6));
         // Offset 6 is the E of the Exif header; the marker, the length and the TIFF block stay
         // valid.
         b[6] = 'X';
         return b;
       }},
      {"png eXIf after IEND",
       [] {
         const QByteArray ihdr = Bytes().be32(1).be32(1).u8(8).u8(2).u8(0).u8(0).u8(0).data();
         // The eXIf chunk is sound, CRC included, but IEND ends the picture before it.
         return PngSignature() + PngChunk("IHDR", ihdr) + PngChunk("IEND", {}) +
                PngChunk("eXIf", ExifTiff(false, 3, 6));
       }},
      {"webp without EXIF chunk", [] { return Riff(Vp8x(3, 2, 0) + RiffChunk("XMP ", "<x/>")); }},
      {"gif", [] { return QByteArray("GIF89a\x01\0\x01\0\0\0\0;", 14); }},
  };
  for (const NothingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = c.bytes();
    const std::optional<OrientationTag> tag = Find(bytes);
    // Unlike the tests that expect a tag, this one does not stop at a failure, so one run shows
    // all the cases that wrongly give a tag.
    EXPECT_FALSE(tag.has_value()) << "type " << (tag ? tag->type : 0) << " value " << (tag ? tag->value : 0);
  }
}

// ---------------------------------------------------------------------------
// The turns themselves, against a pixel-by-pixel model of each orientation.

// Where pixel (x, y) of the upright picture comes from in the stored one.
QPoint SourceOf(int orientation, int x, int y, int w, int h) {
  // w and h are the size of the stored picture, also for 5 to 8, where x runs up to h - 1 and y up
  // to w - 1. With a stored 5 x 3 picture and orientation 6, upright (0, 0) comes from (0, 2), the
  // bottom left corner, and (2, 4) from (4, 0), the top right. Values outside 2 to 8 leave the
  // picture as it is.
  switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
  }
}

QImage Upright(const QImage& stored, int orientation) {
  const bool swaps = orientation >= 5 && orientation <= 8;
  const int w = stored.width(), h = stored.height();
  // The format is fixed and may differ from that of the stored picture. The comparisons go through
  // pixel(), which gives colours independently of the format.
  QImage out(swaps ? h : w, swaps ? w : h, QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    // Walking over the result and fetching from the source fills each pixel exactly once.
    for (int x = 0; x < out.width(); ++x) out.setPixel(x, y, stored.pixel(SourceOf(orientation, x, y, w, h)));
  }
  return out;
}

// Empty when equal, else where they first differ.
std::string Difference(const QImage& actual, const QImage& expected) {
  // Sizes go first because the loops below run over the expected size and would read outside a
  // smaller picture.
  if (actual.size() != expected.size()) {
    return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) + " instead of " +
           std::to_string(expected.width()) + "x" + std::to_string(expected.height());
  }
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      if (actual.pixel(x, y) != expected.pixel(x, y)) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
      }
    }
  }
  return {};
}

TEST(ExifOrientImageTest, MatchesTheModelForEveryValueAndKeepsTheFormat) {
  // Unequal sides make a missing swap of width and height show up as a wrong size.
  const QImage pattern = testing_support::PatternImage(5, 3);
  // The formats use four, three and one byte a pixel. QImage pads rows to a multiple of four
  // bytes, so five RGB888 pixels take 16 bytes and not 15, and code that ignored the padding would
  // shift the rows.
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                QImage::Format_RGB888, QImage::Format_Grayscale8}) {
    const QImage stored = pattern.convertToFormat(format);
    // Values outside 1 to 8 must give the picture back unturned, which the model does through its
    // default case.
    for (int orientation : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 300}) {
      SCOPED_TRACE("format " + std::to_string(format) + ", orientation " + std::to_string(orientation));
      const QImage turned = imaging::OrientImage(stored, orientation);
      EXPECT_EQ(turned.format(), format);
      EXPECT_EQ(Difference(turned, Upright(stored, orientation)), "");
    }
  }
  EXPECT_TRUE(imaging::OrientImage(QImage(), 6).isNull());
}

TEST(ExifApplyTagTest, OnlyAShortWithValueTwoToEightTurns) {
  const QImage stored = testing_support::PatternImage(5, 3);
  struct Case {
    std::optional<OrientationTag> tag;
    int turnsAs;  // the orientation the result must match
  };
  // Type 3 is SHORT, 4 is LONG and 8 is the signed SHORT. The same value 6 turns the picture with
  // the first and must leave it alone with the other two.
  const Case cases[] = {
      {std::nullopt, 1},
      {OrientationTag{3, 1}, 1},
      {OrientationTag{3, 0}, 1},
      {OrientationTag{3, 9}, 1},
      {OrientationTag{3, -6}, 1},
      {OrientationTag{4, 6}, 1},
      {OrientationTag{8, 6}, 1},
      {OrientationTag{3, 2}, 2},
      {OrientationTag{3, 6}, 6},
      {OrientationTag{3, 8}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.tag ? c.tag->type : 0) + " value " +
                 std::to_string(c.tag ? c.tag->value : 0));
    const QImage result = imaging::ApplyOrientationTag({stored, c.tag});
    EXPECT_EQ(Difference(result, Upright(stored, c.turnsAs)), "");
  }
}

// ---------------------------------------------------------------------------
// Real files: written to disk, decoded, turned upright.

QByteArray JpegFile(const QImage& image, const QByteArray& tiff) {
  const QByteArray jpeg = EncodeImage(image, "jpeg");
  // Goes in right after SOI, ahead of the segments the encoder wrote.
  return jpeg.left(2) + App1(tiff) + jpeg.mid(2);
}

QByteArray PngFile(const QImage& image, const QByteArray& tiff) {
  const QByteArray png = EncodeImage(image, "png");
  // IHDR has to stay the first chunk of a PNG, so the new one goes in right behind it: 8 bytes of
  // signature and 25 of IHDR.
  constexpr int kAfterIhdr = 8 + 25;
  return png.left(kAfterIhdr) + PngChunk("eXIf", tiff) + png.mid(kAfterIhdr);
}

// Qt writes the simple format (one VP8L chunk); the EXIF chunk needs the
// extended one, with a VP8X chunk announcing it.
QByteArray WebpFile(const QImage& image, const QByteArray& tiff) {
  const QByteArray simple = EncodeImage(image, "webp");
  // Bytes 12 to 15 are the fourcc of the first chunk. This is EXPECT because the ASSERT macros
  // return without a value and cannot be used in a function that returns one.
  EXPECT_EQ(simple.mid(12, 4), QByteArray("VP8L"));
  // The old 12-byte RIFF header is dropped and a new one written, since the added chunks change
  // the size it records.
  return Riff(Vp8x(image.width(), image.height(), kVp8xExifFlag) + simple.mid(12) +
              RiffChunk("EXIF", tiff));
}

// A single-strip, uncompressed RGB TIFF carrying the orientation tag.
QByteArray TiffFile(const QImage& image, bool big, int orientation) {
  // Must equal the number of entries written below, as the two offsets are worked out from it: 8 +
  // 2 + 11 * 12 + 4 = 146 for the bit depths and 152 for the pixels.
  constexpr int kEntries = 11;
  constexpr uint32_t kBitsAt = 8 + 2 + kEntries * 12 + 4;
  constexpr uint32_t kPixelsAt = kBitsAt + 6;
  const uint32_t w = uint32_t(image.width()), h = uint32_t(image.height());
  Bytes b(big);
  b.raw(big ? "MM" : "II", 2).u16(42).u32(8).u16(kEntries);
  const auto shortEntry = [&b](uint16_t tag, uint32_t value) { b.u16(tag).u16(3).u32(1).u16(value).u16(0); };
  const auto longEntry = [&b](uint16_t tag, uint32_t value) { b.u16(tag).u16(4).u32(1).u32(value); };
  // TIFF wants the entries of a directory in ascending order of tag, so a new one has to go in at
  // its place and not at the end.
  longEntry(0x0100, w);
  longEntry(0x0101, h);
  // Three SHORTs do not fit in the value field, so it holds the offset where they are written
  // after the directory.
  b.u16(0x0102).u16(3).u32(3).u32(kBitsAt);
  shortEntry(0x0103, 1);  // no compression
  shortEntry(0x0106, 2);  // RGB
  longEntry(0x0111, kPixelsAt);
  shortEntry(0x0112, uint32_t(orientation));
  shortEntry(0x0115, 3);
  // As many rows in a strip as the picture has, which makes it a single strip; the next entry
  // gives its length, 45 bytes for 5 x 3 pixels.
  longEntry(0x0116, h);
  longEntry(0x0117, w * h * 3);
  shortEntry(0x011C, 1);
  // No further directory. The bit depths follow directly, at kBitsAt.
  b.u32(0);
  b.u16(8).u16(8).u16(8);
  // Rows follow each other without padding, three bytes a pixel, matching the strip length given
  // above.
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const QRgb p = image.pixel(int(x), int(y));
      b.u8(uint32_t(qRed(p))).u8(uint32_t(qGreen(p))).u8(uint32_t(qBlue(p)));
    }
  }
  return b.data();
}

enum class Container { JpegLittle, JpegBig, TiffLittle, TiffBig, Png, Webp };

// The names become part of the test names, where googletest accepts only letters, digits and
// underscores, and they must differ from one another.
const char* Name(Container c) {
  switch (c) {
    case Container::JpegLittle: return "JpegLittleEndian";
    case Container::JpegBig: return "JpegBigEndian";
    case Container::TiffLittle: return "TiffLittleEndian";
    case Container::TiffBig: return "TiffBigEndian";
    case Container::Png: return "PngExif";
    case Container::Webp: return "WebpExif";
  }
  return "";
}

// googletest finds this by argument-dependent lookup, so it has to be in the same namespace as
// Container.
void PrintTo(Container c, std::ostream* os) { *os << Name(c); }

// Flat 8x8 blocks in six far-apart colours, so that JPEG's losses cannot move
// a block centre to another colour.
constexpr int kBlock = 8;
// Any two of these differ by at least 210 in some channel, far more than the 40 that
// BlockDifference() allows.
const std::array<QRgb, 6> kBlockColours = {qRgb(230, 20, 20),  qRgb(20, 200, 20),  qRgb(20, 20, 230),
                                           qRgb(240, 240, 30), qRgb(240, 30, 240), qRgb(30, 230, 230)};

QImage BlockImage() {
  QImage img(3 * kBlock, 2 * kBlock, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    // Pixel (17, 9) is in column 2 of row 1, so it takes colour 1 * 3 + 2 = 5.
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, kBlockColours[size_t((y / kBlock) * 3 + x / kBlock)]);
  }
  return img;
}

// Empty when every block centre of `actual` is within a JPEG's error of `expected`.
std::string BlockDifference(const QImage& actual, const QImage& expected) {
  // Leaves the wording of a size mismatch to Difference(), which returns before it compares any
  // pixels.
  if (actual.size() != expected.size()) return Difference(actual, expected);
  for (int by = 0; by < expected.height() / kBlock; ++by) {
    for (int bx = 0; bx < expected.width() / kBlock; ++bx) {
      // The centre is the point farthest from the neighbouring colours, where JPEG blurs the
      // edges. For block 0 it is at 4.
      const QPoint centre(bx * kBlock + kBlock / 2, by * kBlock + kBlock / 2);
      const QRgb a = actual.pixel(centre), e = expected.pixel(centre);
      const int d = std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                              std::abs(qBlue(a) - qBlue(e))});
      if (d > 40) return "block " + std::to_string(bx) + "," + std::to_string(by) + " is off by " + std::to_string(d);
    }
  }
  return {};
}

class ExifOrientationFileTest : public ::testing::TestWithParam<std::tuple<Container, int>> {};

TEST_P(ExifOrientationFileTest, DecodeThenApplyGivesTheUprightPicture) {
  const auto [container, orientation] = GetParam();
  // Decides both the picture that is stored and how the result is compared; the two have to go
  // together.
  const bool lossy = container == Container::JpegLittle || container == Container::JpegBig;
  // Odd sizes and a different colour in every pixel, so that every turn and
  // mirror is told apart; JPEG needs the coarser blocks.
  const QImage stored = lossy ? BlockImage() : testing_support::PatternImage(5, 3);

  QByteArray bytes;
  QString suffix;
  switch (container) {
    case Container::JpegLittle:
    case Container::JpegBig:
      bytes = JpegFile(stored, ExifTiff(container == Container::JpegBig, 3, uint32_t(orientation)));
      suffix = "jpg";
      break;
    case Container::TiffLittle:
    case Container::TiffBig:
      // A TIFF file carries the tag in its own first directory, so no separate Exif block is
      // built.
      bytes = TiffFile(stored, container == Container::TiffBig, orientation);
      suffix = "tif";
      break;
    case Container::Png:
      bytes = PngFile(stored, ExifTiff(true, 3, uint32_t(orientation)));
      suffix = "png";
      break;
    case Container::Webp:
      bytes = WebpFile(stored, ExifTiff(false, 3, uint32_t(orientation)));
      suffix = "webp";
      break;
  }
  testing_support::TempDir dir;
  const QString path = dir.file("picture." + suffix);
  {
    // The inner scope closes the file, which writes out buffered data before DecodeFile() opens
    // the same path.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  const imaging::DecodedImage decoded = imaging::DecodeFile(path);
  ASSERT_FALSE(decoded.image.isNull());
  ASSERT_TRUE(decoded.orientation.has_value());
  EXPECT_EQ(decoded.orientation->type, 3);
  EXPECT_EQ(decoded.orientation->value, orientation);
  // As stored: had a Qt reader already turned it, applying the tag would turn it twice.
  EXPECT_EQ(decoded.image.size(), stored.size());

  // The expected picture comes from the model applied to what was stored, so the decoder and the
  // turning code are tested together against an independent result.
  const QImage upright = imaging::ApplyOrientationTag(decoded);
  const QImage expected = Upright(stored, orientation);
  EXPECT_EQ(lossy ? BlockDifference(upright, expected) : Difference(upright, expected), "");
}

// Range() leaves out its end, so each of the six containers runs with orientations 1 to 8, 48
// tests in all. Orientation 1 checks that a tag can be present and change nothing.
INSTANTIATE_TEST_SUITE_P(
    ExifContainers, ExifOrientationFileTest,
    ::testing::Combine(::testing::Values(Container::JpegLittle, Container::JpegBig, Container::TiffLittle,
                                         Container::TiffBig, Container::Png, Container::Webp),
                       ::testing::Range(1, 9)),
    [](const ::testing::TestParamInfo<std::tuple<Container, int>>& info) {
      // Gives names such as JpegBigEndian_6, so a failure or a filter names the container and the
      // orientation.
      return std::string(Name(std::get<0>(info.param))) + "_" + std::to_string(std::get<1>(info.param));
    });

// Covers the whole path from a file for a LONG tag: decoding must pass on its type unchanged, as
// that is what ApplyOrientationTag() goes by when it leaves the picture alone.
TEST(ExifLongTagFileTest, IsReportedButNotApplied) {
  const QImage stored = BlockImage();
  testing_support::TempDir dir;
  const QString path = dir.file("long.jpg");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(JpegFile(stored, ExifTiff(false, 4, 6)));
  }
  const imaging::DecodedImage decoded = imaging::DecodeFile(path);
  ASSERT_FALSE(decoded.image.isNull());
  ASSERT_TRUE(decoded.orientation.has_value());
  EXPECT_EQ(decoded.orientation->type, 4);
  EXPECT_EQ(decoded.orientation->value, 6);
  // Compared with the stored picture itself. Applying the 6 would turn 24 x 16 into 16 x 24 and
  // fail on the size alone.
  EXPECT_EQ(BlockDifference(imaging::ApplyOrientationTag(decoded), stored), "");
}

}  // namespace
