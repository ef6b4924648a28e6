#pragma once
#include <QImage>
#include <cstdint>

// The picture as the program keeps it: 32 bits per pixel (B, G, R, unused),
// rows top-down, no gaps. Shared by the current state and every history
// entry; filled once by LoadFromBitmap and never changed afterwards.
class CBitmapHolder {
 public:
  CBitmapHolder() = default;
  virtual ~CBitmapHolder() = default;

  // Copies `source` into the working format. False when the source has no
  // pixels, or when the conversion fails (then the holder holds nothing).
  bool LoadFromBitmap(const QImage& source);

  QImage bitmap;           // the pixels (owns them), Format_RGB32
  int32_t width = 0;
  int32_t height = 0;
  int64_t pixelCount = 0;  // width × height in 64 bits; 0 means no picture
  int64_t stride = 0;      // 4 × width
};
