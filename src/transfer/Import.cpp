#include "transfer/Import.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>
#include <optional>
#include <cstdint>

#include "document/BitmapHolder.h"
#include "document/ImageExtensions.h"
#include "imaging/ClipboardBlocks.h"
#include "imaging/Decode.h"
#include "transfer/DataObject.h"

namespace {

const uint8_t* Bytes(const QByteArray& block) { return reinterpret_cast<const uint8_t*>(block.constData()); }

// Records why a format that was offered failed, keeping the first reason
// unless a later one is that the picture is too large.
void Refuse(ImportRefusal* why, ImportRefusal::Reason reason, const QString& name = QString()) {
  if (!why) return;
  if (why->reason == ImportRefusal::None || reason == ImportRefusal::TooLarge) {
    why->reason = reason;
    why->name = name;
  }
}

bool LoadDecoded(const imaging::DecodedImage& decoded, CBitmapHolder& target, ImportRefusal* why) {
  if (decoded.image.isNull() || !target.LoadFromBitmap(imaging::ApplyOrientationTag(decoded))) {
    Refuse(why, decoded.tooLarge ? ImportRefusal::TooLarge : ImportRefusal::Unreadable);
    return false;
  }
  if (why) why->incomplete = decoded.incomplete;
  return true;
}

// A picture that arrives already decoded meets the limits an encoded one
// meets before it is decoded.
bool LoadImage(const QImage& image, CBitmapHolder& target, ImportRefusal* why) {
  if (!image.isNull() && !imaging::PictureSizeAllowed(image.size(), imaging::AvailableMemory())) {
    Refuse(why, ImportRefusal::TooLarge);
    return false;
  }
  if (image.isNull() || !target.LoadFromBitmap(image)) {
    Refuse(why, ImportRefusal::Unreadable);
    return false;
  }
  return true;
}

// A virtual file: one descriptor naming a picture, its contents in memory.
bool ImportVirtualFile(const CDataObject& data, CBitmapHolder* target, ImportRefusal* why) {
  const std::optional<QByteArray> block = data.FileGroupDescriptor();
  if (!block) return false;
  const auto group = imaging::DecodeFileGroupDescriptor(Bytes(*block), std::size_t(block->size()));
  if (!group) return false;
  if (group->count != 1) {
    Refuse(why, ImportRefusal::ManyFiles);
    return false;
  }
  if (!HasImageExtension(group->firstName)) {
    Refuse(why, ImportRefusal::NotImageFile, group->firstName);
    return false;
  }
  if (!target) return true;
  const std::optional<QByteArray> contents = data.FileContents();
  // Contents of 4 GiB or more are refused, as a stream of that size is.
  if (!contents || quint64(contents->size()) > 0xFFFFFFFFull) {
    Refuse(why, contents ? ImportRefusal::TooLarge : ImportRefusal::Unreadable);
    return false;
  }
  return LoadDecoded(imaging::DecodeData(*contents), *target, why);
}

// A file list of exactly one local file with an image extension.
bool ImportFileList(const CDataObject& data, CBitmapHolder* target, ImportRefusal* why) {
  const std::optional<QList<QUrl>> files = data.Files();
  if (!files || files->isEmpty()) return false;
  if (files->size() != 1) {
    Refuse(why, ImportRefusal::ManyFiles);
    return false;
  }
  const std::optional<QString> local = LocalFilePath(files->front());
  if (!local) {
    // Nothing is fetched from another machine: that could wait for a
    // network without end, and the user asked for a picture, not a download.
    Refuse(why, files->front().scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 &&
                        files->front().host().isEmpty()
                    ? ImportRefusal::Unreadable
                    : ImportRefusal::NotLocalFile);
    return false;
  }
  const QString path = *local;
  if (!HasImageExtension(path)) {
    Refuse(why, ImportRefusal::NotImageFile, files->front().fileName());
    return false;
  }
  if (!target) return true;
  return LoadDecoded(imaging::DecodeFile(path), *target, why);
}

// A picture as data: encoded bytes go through our own decoder (its limits,
// its header check, the orientation tag), as a file would, and nothing else
// is tried for them: Qt's image data for another program's encoded bytes is
// Qt decoding them again, without the limits. Only a picture this process
// put there itself comes as Qt's image data alone.
bool ImportBitmap(const CDataObject& data, CBitmapHolder* target, ImportRefusal* why) {
  if (!data.Has(CDataObject::Bitmap)) return false;
  if (!target) return true;
  if (const std::optional<QByteArray> encoded = data.EncodedImage()) {
    // A header-less block under "image/bmp" is a DIB, not a picture file;
    // it is read as one further on, and Qt makes nothing of it.
    const bool dib = !encoded->startsWith("BM") && data.Has(CDataObject::Dib) && data.DibBlock() == encoded;
    if (!dib) return LoadDecoded(imaging::DecodeData(*encoded), *target, why);
  }
  return LoadImage(data.Image(), *target, why);
}

bool ImportDib(const CDataObject& data, CBitmapHolder* target, ImportRefusal* why) {
  const std::optional<QByteArray> block = data.DibBlock();
  if (!block) return false;
  if (!target) return true;
  // X11 and Wayland programs offer "image/bmp" as a whole file; a header-less block
  // can never start so (its first field, the header size, would be 19778).
  const QByteArray file = block->startsWith("BM")
                              ? *block
                              : imaging::DibToBitmapFile(Bytes(*block), std::size_t(block->size()));
  if (file.isEmpty()) {
    Refuse(why, ImportRefusal::Unreadable);
    return false;
  }
  const imaging::DecodedImage decoded = imaging::DecodeData(file);
  if (decoded.image.isNull()) {
    Refuse(why, decoded.tooLarge ? ImportRefusal::TooLarge : ImportRefusal::Unreadable);
    return false;
  }
  return LoadImage(decoded.image, *target, why);
}

}  // namespace

// The path of a file on this machine that `url` names: a "file:" address
// with an absolute path and no host, "localhost" or this machine's own
// name as its host (file managers write either). Nothing for an address of
// another machine or scheme, nor for a relative one, which would otherwise
// be read from whatever folder the program happens to run in.
std::optional<QString> LocalFilePath(const QUrl& url) {
  if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return std::nullopt;
  const QString host = url.host();
  if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
      host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  if (!url.path().startsWith(QLatin1Char('/'))) return std::nullopt;
  QUrl here(url);
  here.setHost(QString());
  const QString path = here.toLocalFile();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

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

bool ImportFromDataObject(const QMimeData* mime, CBitmapHolder* target, ImportRefusal* why) {
  const CDataObject data(mime);
  ImportRefusal refusal;
  // Reasons matter only when there is something to load into.
  ImportRefusal* record = target ? &refusal : nullptr;
  const bool loaded = ImportVirtualFile(data, target, record) || ImportFileList(data, target, record) ||
                      ImportBitmap(data, target, record) || ImportDib(data, target, record);
  if (why) {
    *why = loaded ? ImportRefusal{} : refusal;
    why->incomplete = loaded && refusal.incomplete;
    if (!loaded && why->reason == ImportRefusal::None) why->reason = ImportRefusal::NothingOffered;
  }
  return loaded;
}

bool ImportFromClipboard(CBitmapHolder* target, ImportRefusal* why) {
  QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                              ? QGuiApplication::clipboard()
                              : nullptr;
  if (!clipboard) {
    if (why) why->reason = ImportRefusal::NothingOffered;
    return false;
  }
  const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
  if (target) return ImportFromDataObject(mime, target, why);
  // One question to the clipboard's owner (its list of formats), then
  // everything is looked up locally: each further question to a stuck
  // owner would wait out the platform's timeout again.
  return mime && CDataObject::Offers(mime->formats());
}
