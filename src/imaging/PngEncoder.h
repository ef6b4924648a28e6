#pragma once
// A PNG writer for big pictures: 8-bit RGB, no interlace, no metadata but
// the resolution, compressed in bands on several threads.
#include <QByteArray>
#include <QImage>

namespace imaging {

// The picture as a PNG file in memory: a standard 8-bit RGB PNG (colour type
// 2) that any reader opens, with the picture's dots per metre in a pHYs
// chunk (as Qt's own writer gives them) and nothing else beyond the pixels. Rows get the
// filter that suits them best (the usual least-sum-of-differences choice);
// the rows are cut into one band per thread and each band deflated on its
// own thread, the bands joined into the single zlib stream PNG requires
// (each band starts with the previous band's last 32 KiB as its
// dictionary, so little is lost to the cuts).
// Any format is accepted; the colours are those of QImage's conversion to
// RGB888 (alpha is dropped). Empty on failure (null picture, no memory).
QByteArray EncodePng(const QImage& picture, int threads = 0);

namespace detail {
// EncodePng at another zlib level (1..9), for measuring the choice.
QByteArray EncodePngAtLevel(const QImage& picture, int level, int threads = 0);
}  // namespace detail

}  // namespace imaging
