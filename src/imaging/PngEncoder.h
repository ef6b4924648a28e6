#pragma once
// A PNG writer for big pictures: 8-bit RGB, no interlace, no metadata but
// the resolution, compressed in bands on several threads.
#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <functional>

class QIODevice;

namespace imaging {

// The picture as a PNG file in memory: a standard 8-bit RGB PNG (colour type
// 2) that any reader opens, with the picture's dots per metre in a pHYs
// chunk (as Qt's own writer gives them) and nothing else beyond the pixels. Rows get the
// filter that suits them best (the usual least-sum-of-differences choice);
// the rows are cut into bands of a few megapixels at most, deflated side by
// side on several threads, and joined into the single zlib stream PNG
// requires (each band starts with the previous band's last 32 KiB as its
// dictionary, so little is lost to the cuts).
// Any format is accepted; the colours are those of QImage's conversion to
// RGB888 (alpha is dropped). Empty on failure (null picture, no memory).
QByteArray EncodePng(const QImage& picture, int threads = 0);

// Takes the next bytes of the file; false stops the writing (a write that
// failed).
using PngSink = std::function<bool(const char* data, std::size_t size)>;
// The same file handed out as it is made, a round of bands at a time (one
// band a thread, a few megapixels in all), each round's compressed bands
// let go once written: a save holds a few megabytes of the file, not all of
// it. False when the picture is null, zlib has no memory or the sink
// refuses (other memory that can't be had throws std::bad_alloc, which the
// step running it reports).
bool WritePng(const PngSink& sink, const QImage& picture, int threads = 0);
// Into a device: false when a write does not take every byte.
bool WritePng(QIODevice& out, const QImage& picture, int threads = 0);

namespace detail {
// EncodePng at another zlib level (1..9), for measuring the choice.
QByteArray EncodePngAtLevel(const QImage& picture, int level, int threads = 0);
// The pixels of one round of bands, all threads together: the compressed
// bands of a round are all that is held of the file before it goes out
// (about 7 MB for a photo), whatever the picture's size.
constexpr qint64 kPngRoundPixels = qint64(1) << 22;
// WritePng at `level` with rounds of `roundPixels` pixels (tests make them
// small, to cut a small picture into many).
bool WritePngBands(const PngSink& sink, const QImage& picture, int level, int threads, qint64 roundPixels);
}  // namespace detail

}  // namespace imaging
