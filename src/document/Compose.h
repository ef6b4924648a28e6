#pragma once
// The composition the window, Save As, Copy and the command line share: the
// frames' clip, the hidden copy of each style, the mask of what is hidden,
// the finished 24-bit picture and how it is written to a file. No widget,
// no document: the document keeps its caches and threads and calls these,
// and the command line calls them with the same frames, style and level, so
// that both write the same bytes.
#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <functional>
#include <vector>

#include "document/BlurFrame.h"

class QIODevice;
class QPainter;

namespace compose {

// What the hiding of one picture depends on: the fields of the current
// state that the composition reads.
struct HideSettings {
  std::vector<BlurFrame> frames;  // image coordinates, stacking order
  int32_t blurLevel = 20;         // the blur radius, the mosaic's block, the fill's softness
  int32_t blurInside = 1;         // 1: hide inside the frames; 0: outside
  int32_t hideStyle = 0;          // a HideStyle
  uint32_t fillColor = 0xFF000000;  // 0xAARRGGBB
};

// The frames' outlines without crossings: all frames but the last, and the
// last. The document keeps them so, so that dragging the last frame remakes
// only its own; both serve either side, so that the outside is exactly the
// complement of the inside, pixel for pixel.
QPainterPath OtherOutline(const std::vector<BlurFrame>& frames);
QPainterPath LastOutline(const std::vector<BlurFrame>& frames);
// How many clips the hidden area takes (draw through each in turn).
int ClipParts(const QPainterPath& other, const QPainterPath& last, bool inside);
// Clips `painter` (whose transform maps image coordinates) to part `part`
// of the inside of the outlines, or to exactly everything else.
void ClipToFrames(QPainter& painter, const QPainterPath& other, const QPainterPath& last, bool inside, int part);

// The pixels the frame clip lets through on a picture of `size`, with every
// partly covered one: one byte per pixel, non-zero where hidden. `bounds`
// gets the rectangle that holds them all (picture pixels from the top-left).
// Makes its own outlines, so that it runs on any thread.
QImage MaskOf(QSize size, const std::vector<BlurFrame>& frames, bool inside, QRect* bounds);

// Memory for a blurred copy of a picture of `size`: `old` when it fits and
// nobody else holds it (every level of one picture has the same size), else
// new; null without memory.
QImage BlurTarget(QImage& old, QSize size);
// Blurs `picture` at `level` into `target` (from BlurTarget), or makes it
// null when memory runs out. Radius 0 copies the colours.
void BlurInto(const QImage& picture, int level, QImage& target);
// Makes the mosaic or the fill from the surroundings of `source` (working
// format) in `target`, which either holds the picture outside `filled` or is
// fresh (`filled` its whole rectangle); `filled` gets where the new copy
// differs from the picture. `frames`, `blurInside` and `fillColor` matter to
// the fill only. False, `target` null, without memory.
bool HideInto(const QImage& source, int32_t style, int32_t level, int32_t blurInside, uint32_t fillColor,
              const std::vector<BlurFrame>& frames, QImage& target, QRect& filled);

// Draws the hidden area through `painter`'s clip: `source` of `hidden` at
// `at`, or the fill colour over that rectangle for the solid fill.
void DrawHidden(QPainter& painter, int32_t style, uint32_t fillColor, const QImage* hidden, QPoint at,
                const QRect& source);

// The finished picture: `picture` (working format) in the output format, and
// over it, through the outlines' clip, the hidden copy that `hidden` makes
// when asked (after the output's own memory is taken; null for the solid
// fill). Null when either can't be made: without its hidden copy the
// output would show the picture as it is, which must never leave the
// program as if hidden.
QImage OutputBitmap(const QImage& picture, const QPainterPath& other, const QPainterPath& last, bool inside,
                    int32_t style, uint32_t fillColor, const std::function<QImage()>& hidden);
// The same into `out`, an output-format image of the picture's size whose
// memory the caller provides (the clipboard's BMP holds its rows). False
// when the hidden copy can't be made; `out` is then undefined.
bool OutputInto(const QImage& picture, const QPainterPath& other, const QPainterPath& last, bool inside,
                int32_t style, uint32_t fillColor, const std::function<QImage()>& hidden, QImage& out);

// The hidden copy for `settings` made at once, without a cache: what the
// command line draws through the clip. Null for the solid fill and without
// memory.
QImage HiddenCopy(const QImage& picture, const HideSettings& settings);
// The finished picture for `settings`, made at once: the same pixels as the
// document's CreateOutputBitmap for a state with those fields.
QImage CreateOutputBitmap(const QImage& picture, const HideSettings& settings);

// The format word a name's extension chooses, as Save As does: ".jpg" and
// ".jpeg" give "jpeg", ".bmp" "bmp", anything else "png".
QByteArray FormatForPath(const QString& path);
// Writes `image` (output format) to `path` in `format` ("png", "jpeg",
// "bmp"), atomically: the file there is replaced only when every byte was
// written.
bool WriteImageFile(const QString& path, const QImage& image, const QByteArray& format);
// A 24-bit BMP straight from an output-format picture, row by row.
bool WriteBmp(QIODevice& out, const QImage& image);
// The bytes before the rows of a 24-bit BMP of an output-format `image`
// whose rows start `pixelsAt` bytes into the file (54, or more for rows
// that must start on a 4-byte boundary): the file header, the info header
// (bottom-up rows, its resolution), zeros up to `pixelsAt`. Empty when the
// file would be larger than BMP's 4 GB.
QByteArray BmpHeader(const QImage& image, qint64 pixelsAt);

}  // namespace compose
