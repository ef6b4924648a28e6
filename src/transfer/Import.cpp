#include "transfer/Import.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdint>

#include "document/BitmapHolder.h"
#include "document/ImageExtensions.h"
#include "imaging/ClipboardBlocks.h"
#include "imaging/Decode.h"
#include "transfer/DataObject.h"

namespace {

const uint8_t* Bytes(const QByteArray& block) { return reinterpret_cast<const uint8_t*>(block.constData()); }

bool LoadDecoded(const imaging::DecodedImage& decoded, CBitmapHolder& target) {
  if (decoded.image.isNull()) return false;
  return target.LoadFromBitmap(imaging::ApplyOrientationTag(decoded));
}

// A virtual file: one descriptor naming a picture, its contents in memory.
bool ImportVirtualFile(const CDataObject& data, CBitmapHolder* target) {
  const std::optional<QByteArray> block = data.FileGroupDescriptor();
  if (!block) return false;
  const auto group = imaging::DecodeFileGroupDescriptor(Bytes(*block), std::size_t(block->size()));
  if (!group || group->count != 1 || !HasImageExtension(group->firstName)) return false;
  if (!target) return true;
  const std::optional<QByteArray> contents = data.FileContents();
  // Contents of 4 GiB or more are refused, as a stream of that size is.
  if (!contents || quint64(contents->size()) > 0xFFFFFFFFull) return false;
  return LoadDecoded(imaging::DecodeData(*contents), *target);
}

// A file list of exactly one local file with an image extension.
bool ImportFileList(const CDataObject& data, CBitmapHolder* target) {
  const std::optional<QList<QUrl>> files = data.Files();
  if (!files || files->size() != 1 || !files->front().isLocalFile()) return false;
  const QString path = files->front().toLocalFile();
  if (!HasImageExtension(path)) return false;
  if (!target) return true;
  return LoadDecoded(imaging::DecodeFile(path), *target);
}

// A picture as data: encoded bytes go through our own decoder (its limits,
// its header check, the orientation tag), as a file would; only a picture
// this process put there itself comes as Qt's image data.
bool ImportBitmap(const CDataObject& data, CBitmapHolder* target) {
  if (!data.Has(CDataObject::Bitmap)) return false;
  if (!target) return true;
  if (const std::optional<QByteArray> encoded = data.EncodedImage()) {
    if (LoadDecoded(imaging::DecodeData(*encoded), *target)) return true;
  }
  const QImage image = data.Image();
  return !image.isNull() && target->LoadFromBitmap(image);
}

bool ImportDib(const CDataObject& data, CBitmapHolder* target) {
  const std::optional<QByteArray> block = data.DibBlock();
  if (!block) return false;
  if (!target) return true;
  // X11 and Wayland programs offer "image/bmp" as a whole file; a header-less block
  // can never start so (its first field, the header size, would be 19778).
  const QByteArray file = block->startsWith("BM")
                              ? *block
                              : imaging::DibToBitmapFile(Bytes(*block), std::size_t(block->size()));
  if (file.isEmpty()) return false;
  const QImage image = imaging::DecodeData(file).image;
  return !image.isNull() && target->LoadFromBitmap(image);
}

}  // namespace

bool HasImageExtension(const QString& name) {
  for (const char* ext : ImageExtensions) {
    const qsizetype length = qsizetype(qstrlen(ext));
    if (name.size() < length + 1) continue;
    if (name[name.size() - length - 1] != QLatin1Char('.')) continue;
    bool same = true;
    for (qsizetype i = 0; i < length && same; ++i) {
      char16_t c = name[name.size() - length + i].unicode();
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
      same = c == char16_t(ext[i]);
    }
    if (same) return true;
  }
  return false;
}

bool ImportFromDataObject(const QMimeData* mime, CBitmapHolder* target) {
  const CDataObject data(mime);
  return ImportVirtualFile(data, target) || ImportFileList(data, target) ||
         ImportBitmap(data, target) || ImportDib(data, target);
}

bool ImportFromClipboard(CBitmapHolder* target) {
  QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                              ? QGuiApplication::clipboard()
                              : nullptr;
  if (!clipboard) return false;
  const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
  if (target) return ImportFromDataObject(mime, target);
  // One question to the clipboard's owner (its list of formats), then
  // everything is looked up locally: each further question to a stuck
  // owner would wait out the platform's timeout again.
  return mime && CDataObject::Offers(mime->formats());
}
