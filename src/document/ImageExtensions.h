#pragma once
#include <QString>
#include <array>

// The image file extensions the Open dialog offers and that imported file
// names are tested against, in this order: every format the decoder reads
// (WebP through Qt's plugin, HEIF and AVIF through libheif), so that a
// picture that opens from the command line also opens from the dialog, a
// paste and a drop.
inline constexpr std::array<const char*, 12> ImageExtensions = {"png", "jpg",  "jpeg", "gif",  "bmp",  "tif",
                                                                "tiff", "exif", "webp", "heic", "heif", "avif"};

// "*.png;*.jpg;..." in table order.
inline QString ImageExtensionPatterns() {
  QString list;
  for (const char* ext : ImageExtensions) {
    if (!list.isEmpty()) list += QLatin1Char(';');
    list += QStringLiteral("*.") + QLatin1String(ext);
  }
  return list;
}
