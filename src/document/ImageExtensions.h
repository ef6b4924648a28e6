#pragma once
#include <QString>
#include <array>

// The image file extensions the Open dialog offers and that imported file
// names are tested against, in this order.
inline constexpr std::array<const char*, 8> ImageExtensions = {"png", "jpg", "jpeg", "gif",
                                                               "bmp", "tif", "tiff", "exif"};

// "*.png;*.jpg;..." in table order.
inline QString ImageExtensionPatterns() {
  QString list;
  for (const char* ext : ImageExtensions) {
    if (!list.isEmpty()) list += QLatin1Char(';');
    list += QStringLiteral("*.") + QLatin1String(ext);
  }
  return list;
}
