#pragma once
// HEIF pictures (HEIC from phones, AVIF) through libheif: Qt has no reader
// for them.
#include <QByteArray>
#include <QImage>

namespace imaging {

// Whether `bytes` start as a HEIF or AVIF file that libheif can read.
bool IsHeif(const QByteArray& bytes);

// The size of the primary image a HEIF file's header claims; invalid when
// it does not tell. Nothing is decoded.
QSize HeifClaimedSize(const QByteArray& bytes);

// The primary image of a HEIF file, upright (its rotation and mirroring
// boxes applied; an EXIF orientation inside is only a copy of those and is
// not applied again), in the colour space its profile names (set on the
// image for the caller to convert). Its size is checked against
// PictureSizeAllowed before anything is decoded; `tooLarge` tells that the
// refusal was for size. Null on any failure.
QImage DecodeHeif(const QByteArray& bytes, bool* tooLarge);

}  // namespace imaging
