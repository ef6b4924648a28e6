#include "imaging/Heif.h"

#include <QColorSpace>
#include <algorithm>
#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <mutex>

#include "imaging/Decode.h"
#include "imaging/PictureMemory.h"

namespace imaging {
namespace {

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
struct NclxFree {
  void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};

void InitOnce() {
  static std::once_flag once;
  // Loads the decoders libheif was built with; never undone, as other
  // threads may decode at any time until the program ends.
  std::call_once(once, [] { heif_init(nullptr); });
}

// The colour space the file declares: an ICC profile, or the coded
// primaries of an nclx box (phones write Display P3 either way).
QColorSpace ColourSpaceOf(heif_image_handle* handle) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > (size_t(64) << 20)) return {};
    QByteArray icc(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) return {};
    return QColorSpace::fromIccProfile(icc);
  }
  // The profile is handed out even when one of its values is refused: it
  // is ours to free either way.
  heif_color_profile_nclx* raw = nullptr;
  const heif_error read = heif_image_handle_get_nclx_color_profile(handle, &raw);
  const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(raw);
  if (read.code != heif_error_Ok || !nclx) return {};
  const bool srgbCurve = nclx->transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1 ||
                         nclx->transfer_characteristics == heif_transfer_characteristic_unspecified;
  if (nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1 && srgbCurve) {
    return QColorSpace(QColorSpace::DisplayP3);
  }
  return {};
}

}  // namespace

bool IsHeif(const QByteArray& bytes) {
  if (bytes.size() < 12) return false;
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.constData());
  if (std::memcmp(d + 4, "ftyp", 4) != 0) return false;
  return heif_check_filetype(d, int(std::min<qsizetype>(bytes.size(), 4096))) == heif_filetype_yes_supported;
}

namespace {

// The file's structure read, nothing decoded: the context and the handle
// of its primary image, or nulls.
struct Parsed {
  std::unique_ptr<heif_context, ContextFree> context;
  std::unique_ptr<heif_image_handle, HandleFree> handle;
};
Parsed Parse(const QByteArray& bytes) {
  InitOnce();
  Parsed parsed;
  parsed.context.reset(heif_context_alloc());
  if (!parsed.context) return {};
  // Our own limits decide, from the header: libheif's (a square of 32768)
  // would refuse a long panorama we accept, and would call a picture past
  // them damaged rather than too large.
  heif_context_set_maximum_image_size_limit(parsed.context.get(), 1 << 20);
  // The bytes outlive the context: nothing is copied.
  if (heif_context_read_from_memory_without_copy(parsed.context.get(), bytes.constData(), size_t(bytes.size()),
                                                 nullptr)
          .code != heif_error_Ok) {
    return {};
  }
  heif_image_handle* handle = nullptr;
  if (heif_context_get_primary_image_handle(parsed.context.get(), &handle).code != heif_error_Ok || !handle) return {};
  parsed.handle.reset(handle);
  return parsed;
}

}  // namespace

QSize HeifClaimedSize(const QByteArray& bytes) {
  if (!IsHeif(bytes)) return {};
  const Parsed parsed = Parse(bytes);
  if (!parsed.handle) return {};
  const QSize size(heif_image_handle_get_width(parsed.handle.get()), heif_image_handle_get_height(parsed.handle.get()));
  return size.isEmpty() ? QSize() : size;
}

QImage DecodeHeif(const QByteArray& bytes, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  const Parsed parsed = Parse(bytes);
  if (!parsed.handle) return {};
  const auto& handle = parsed.handle;

  // The size from the header, before a byte is decoded (a turn keeps the
  // number of pixels).
  const QSize claimed(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
  if (claimed.isEmpty()) return {};
  if (!PictureSizeAllowed(claimed, AvailableMemory()) ||
      qint64(claimed.width()) * claimed.height() * 4 > DecodeByteLimit()) {
    if (tooLarge) *tooLarge = true;
    return {};
  }

  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) return {};
  options->ignore_transformations = 0;  // upright, as the file says
  heif_image* rawImage = nullptr;
  const heif_error decodedStatus =
      heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
  const std::unique_ptr<heif_image, ImageFree> decoded(rawImage);
  if (decodedStatus.code != heif_error_Ok || !decoded) return {};
  const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  if (!plane || width <= 0 || height <= 0 || qint64(width) * height != qint64(claimed.width()) * claimed.height() ||
      heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved) != 8) {
    return {};
  }

  const QImage::Format format = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  const int rowBytes = width * (alpha ? 4 : 3);
  if (stride < rowBytes) return {};
  QImage image = NewPictureImage(QSize(width, height), format);
  if (image.isNull()) return {};
  for (int y = 0; y < height; ++y) {
    std::memcpy(image.scanLine(y), plane + qint64(y) * stride, std::size_t(rowBytes));
  }
  const QColorSpace space = ColourSpaceOf(handle.get());
  if (space.isValid()) image.setColorSpace(space);
  return image;
}

}  // namespace imaging
