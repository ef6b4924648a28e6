#pragma once
// PNG files cut short (a download or copy that stopped): the rows that
// arrived are still a picture, and the user is better served by seeing
// them, told that the rest is missing, than by a refusal.
#include <QByteArray>
#include <optional>

namespace imaging {

struct CompletedPng {
  QByteArray png;   // a whole PNG: the rows that arrived, the rest zero
  int rowsPresent;  // rows decoded from the data that arrived
  int height;       // rows the header claims
};

// For PNG data that ends before its IEND chunk: a complete PNG of the same
// header and palette whose first rows are those the data holds. nullopt for
// data that is whole, is no PNG, is interlaced (its passes spread the rows
// that arrived over the whole picture), holds no complete row, or whose
// header claims a picture PictureSizeAllowed refuses when
// `availableBytes` are free.
std::optional<CompletedPng> CompleteCutPng(const QByteArray& bytes, qint64 availableBytes);

}  // namespace imaging
