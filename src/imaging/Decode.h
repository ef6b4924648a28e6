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
  // Set when it failed because the picture its header claims is past the
  // size limits or the free memory, rather than for damage.
  bool tooLarge = false;
  // Set when it decoded although its data ends before the picture does (a
  // file cut short): the rows or blocks that never arrived are grey.
  bool incomplete = false;
};

// Decodes the first image of a file / a memory block with Qt's image readers,
// exactly as stored: Qt's automatic transformation is off, so the caller
// applies the orientation itself, once (see ApplyOrientationTag).
// A picture whose header claims more than PictureSizeAllowed allows, PNG
// data whose chunks run past its end, or a JPEG past the scan limits below
// is refused before anything is allocated. Only regular files are read,
// into memory first, and only as far as the picture needs: up to the end
// of its data where the format marks it (PNG, MNG, JNG, JPEG, WebP); a file
// whose first bytes no reader knows, or far larger than any picture of the
// size its header claims can be, is refused without being read (a file
// that shrinks while read is a failure, not a crash). A JPEG without its
// end, or a PNG cut short (not interlaced), decodes as far as its data
// goes and is marked incomplete. Any failure gives a null image and no
// orientation. The file is closed again on return.
DecodedImage DecodeFile(const QString& path);
DecodedImage DecodeData(const QByteArray& bytes);

// The most bytes one decoded picture may take: half of physical memory,
// within sane bounds. Qt's own reader limit is raised to the same figure.
qint64 DecodeByteLimit();

// The checks made before anything is decoded, so that a few bytes claiming
// an enormous picture cost nothing.
// The most pixels a picture may have (250 megapixels).
constexpr qint64 kMaxPicturePixels = qint64(250) * 1000 * 1000;
// What editing a picture holds at its peak, as a multiple of the picture's
// size at 4 bytes a pixel: the picture (1), the hidden copy of the style
// in use (1; one style's copy is held at a time, and the fill from the
// surroundings holds a second one while it makes the next over the copy
// shown), the finished 24-bit picture of a save or a copy (0.75, which is
// also the clipboard's BMP), and the rest: the screen's halvings and
// buffers, a step's working memory, the few bands of a file being written
// (a save writes its PNG or JPEG, and Copy its PNG, to the file as it is
// made).
// bench/peak_memory.sh measures a full editing run (a frame, the outside
// blurred, three levels, the four styles, the inside again, PNG and JPEG
// saves, Copy) on a camera's photo (JPEG, PNG of 0.46 times the picture)
// at 3.14 times above an empty window on 24 megapixels and 2.91 times on
// 100, on a screen grab 3.21 and 2.89; frames drawn under the fill from the
// surroundings, then a save and a copy, at 3.33 and 3.25 (photo), 3.41 and
// 3.25 (screen grab); with another program then pasting the photo's copy
// as PNG (read from the copy file for the transfer) 3.50 and 3.36. The
// searches' own memory is not in it.
constexpr double kEditingMemoryFactor = 3.5;
// Whether a picture of `size` may be decoded when `availableBytes` of memory
// are free: at most kMaxPicturePixels, and what editing it holds
// (kEditingMemoryFactor) must fit in what is free.
bool PictureSizeAllowed(QSize size, qint64 availableBytes);
// Memory that can be had now without pushing anything out (MemAvailable on
// Linux); 0 when unknown.
qint64 AvailableMemory();
// The size a picture's header claims, from the first bytes of its file (a
// few kilobytes are enough); for PNG, MNG and JNG read from the header chunk
// itself, as a reader asked for the size may already allocate what later
// chunks claim. Invalid when the head does not tell.
QSize ClaimedPictureSize(const QByteArray& head);
// For PNG, MNG and JNG data: whether every chunk up to the last (IEND, or
// MEND for MNG) lies inside the data, so no reader is asked to wait for, or
// allocate, bytes that are not there; and whether every size their header
// chunks claim (IHDR, JHDR, MHDR, also those of the images inside an MNG,
// which its reader allocates for on its own) passes PictureSizeAllowed.
// True for data of other formats.
bool ChunkedDataFits(const QByteArray& bytes, qint64 availableBytes);

// A progressive JPEG may repeat cheap scans thousands of times, and each one
// walks every block of the frame: a few kilobytes can keep the decoder busy
// for a minute. No camera or encoder writes more than a few dozen scans.
constexpr int kMaxJpegScans = 1000;
// The decoder's work grows with scans times frame pixels; this bounds it to
// what 64 scans of the largest allowed picture cost.
constexpr qint64 kMaxJpegScanPixels = 64 * kMaxPicturePixels;
// For JPEG data: whether its scans stay within both limits. Every start of
// scan marker anywhere in the data counts (also those of a thumbnail), and
// the largest frame header found stands for the frame. True for data of
// other formats.
bool JpegScansFit(const QByteArray& bytes);

// The decoded picture turned upright: only a SHORT tag with a value of 2..8
// turns it; anything else leaves it as decoded.
QImage ApplyOrientationTag(const DecodedImage& decoded);

}  // namespace imaging
