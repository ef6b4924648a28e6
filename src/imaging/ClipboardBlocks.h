#pragma once
// Byte layouts of the blocks that pictures and file lists travel in between
// programs: the file list (DROPFILES), the header of a device-independent
// bitmap (BITMAPINFOHEADER) and the descriptor of a virtual file
// (FILEGROUPDESCRIPTORW). All little-endian, read from bytes that come from
// another program: every reader checks each offset against the block's size
// and refuses what does not fit rather than guessing.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace imaging {

// --- file list ---

// The fixed part of a file list; the names follow at `namesOffset`.
constexpr std::size_t kDropFilesHeaderSize = 20;

struct DropFiles {
  uint32_t namesOffset = 0;  // pFiles
  int32_t x = 0, y = 0;      // pt
  uint32_t nonClient = 0;    // fNC
  uint32_t wide = 0;         // fWide: names are UTF-16, else the local 8-bit encoding
  QStringList names;         // in order; the list ends at the first empty name
};

// A file list of UTF-16 names: header (namesOffset 20, wide 1), each name
// with its terminator, and the list's terminator. No names gives the header
// and one terminator only.
QByteArray EncodeDropFiles(const QStringList& names);

// Reads a file list. Nothing when the header does not fit, the names start
// outside the block, or a name is not terminated within it.
std::optional<DropFiles> DecodeDropFiles(const uint8_t* data, std::size_t size);

// --- device-independent bitmap ---

constexpr std::size_t kBitmapInfoHeaderSize = 40;
constexpr std::size_t kBitmapFileHeaderSize = 14;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

struct BitmapInfoHeader {
  uint32_t size = 0;  // biSize, its low 16 bits (the rest is ignored, as by the platform)
  int32_t width = 0;
  int32_t height = 0;  // negative: rows top-down
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};

// The header at the start of a block, or nothing when the block is shorter
// than the 40 bytes of the fields.
std::optional<BitmapInfoHeader> ReadBitmapInfoHeader(const uint8_t* data, std::size_t size);
// The 40 bytes of a header (`size` written as given).
QByteArray WriteBitmapInfoHeader(const BitmapInfoHeader& header);

// Where the pixel bits start: after the header and the colour table, whose
// entry count follows from the bit count (1: 2; 4: clrUsed or 16; 8: clrUsed
// or 256; 16 and 32: clrUsed + 3 masks with bitfields, clrUsed uncompressed,
// 0 otherwise; 24: clrUsed; other counts: 0). 64-bit: a hostile clrUsed
// cannot wrap it round.
uint64_t DibBitsOffset(const BitmapInfoHeader& header);

// A whole bitmap file for a device-independent bitmap block: the 14-byte
// file header (its bits offset from DibBitsOffset) followed by the block.
// Empty when the block is refused: shorter than its header, a header below
// 40 bytes, no width or height, the bits starting beyond the block, or (for
// uncompressed and bitfield pictures, whose size is known) fewer bytes of
// bits than the rows need.
QByteArray DibToBitmapFile(const uint8_t* data, std::size_t size);

// --- virtual file descriptor ---

// One FILEDESCRIPTORW is 592 bytes, its 260-character name 72 bytes in.
constexpr std::size_t kFileDescriptorSize = 592;
constexpr std::size_t kFileDescriptorNameOffset = 72;
constexpr std::size_t kFileDescriptorNameChars = 260;

struct FileGroupDescriptor {
  uint32_t count = 0;  // cItems
  QString firstName;   // cFileName of the first descriptor (empty when count is 0)
};

// Reads the item count and, when there is at least one item, the first
// descriptor's name up to its terminator (all 260 characters when it has
// none). Nothing when the count or the first descriptor does not fit.
std::optional<FileGroupDescriptor> DecodeFileGroupDescriptor(const uint8_t* data, std::size_t size);
// A descriptor block naming these files (names cut to 259 characters);
// every other field is zero.
QByteArray EncodeFileGroupDescriptor(const QStringList& names);

}  // namespace imaging
