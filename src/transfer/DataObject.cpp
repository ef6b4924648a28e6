/*
 * Tells which picture formats a QMimeData offers and fetches their data. Presence checks go
 * through Offered, which searches a format list taken from the data once; the getters fetch only
 * after such a lookup succeeds. An empty optional therefore means "not offered", while an offered
 * format whose data comes back empty still yields a value.
 */
#include "transfer/DataObject.h"

#include <QMimeData>

namespace {

const char kUriList[] = "text/uri-list";
const char kBmp[] = "image/bmp";
const char kFileGroupDescriptorW[] = "FileGroupDescriptorW";
const char kFileContents[] = "FileContents";

const char kQtImage[] = "application/x-qt-image";
// Encoded pictures, best first: lossless before lossy, BMP (which may be a
// header-less block under this name) last.
const char* const kEncodedImages[] = {"image/png", "image/tiff", "image/webp", "image/jpeg", "image/gif", "image/bmp"};

// For "FileContents" this gives application/x-qt-windows-mime;value="FileContents".
QString WindowsMimeName(const char* name) {
  return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(name));
}

}  // namespace

// False for null data, so a caller that got true may use m_data unchecked. The list is kept for
// the object's life: formats that appear later are not seen.
bool CDataObject::Offered(const QString& format) const {
  if (!m_data) return false;
  if (!m_formats) m_formats = m_data->formats();
  return m_formats->contains(format);
}

bool CDataObject::HasRegistered(const char* name) const {
  return Offered(QLatin1String(name)) || Offered(WindowsMimeName(name));
}

std::optional<QByteArray> CDataObject::Registered(const char* name) const {
  if (!m_data) return std::nullopt;
  for (const QString& format : {QString(QLatin1String(name)), WindowsMimeName(name)}) {
    if (Offered(format)) return m_data->data(format);
  }
  return std::nullopt;
}

bool CDataObject::Has(Format format) const {
  if (!m_data) return false;
  switch (format) {
    case VirtualFile: return HasRegistered(kFileGroupDescriptorW);
    case FileList: return Offered(QLatin1String(kUriList));
    // "image/bmp" alone makes both Bitmap and Dib true, so the caller has to look at the bytes to
    // tell a file from a bare block.
    case Bitmap: {
      if (Offered(QLatin1String(kQtImage))) return true;
      for (const char* type : kEncodedImages) {
        if (Offered(QLatin1String(type))) return true;
      }
      return false;
    }
    case Dib: return Offered(QLatin1String(kBmp));
  }
  return false;
}

// Must accept the same names as Has. Dib needs no test of its own, as "image/bmp" is among
// kEncodedImages.
bool CDataObject::Offers(const QStringList& formats) {
  const auto has = [&formats](const QString& name) { return formats.contains(name); };
  if (has(QLatin1String(kFileGroupDescriptorW)) || has(WindowsMimeName(kFileGroupDescriptorW))) return true;
  if (has(QLatin1String(kUriList)) || has(QLatin1String(kQtImage))) return true;
  for (const char* type : kEncodedImages) {
    if (has(QLatin1String(type))) return true;
  }
  return false;
}

std::optional<QByteArray> CDataObject::FileGroupDescriptor() const {
  return Registered(kFileGroupDescriptorW);
}

std::optional<QByteArray> CDataObject::FileContents() const { return Registered(kFileContents); }

std::optional<QList<QUrl>> CDataObject::Files() const {
  if (!Has(FileList)) return std::nullopt;
  // Read by hand: the list may hold comment lines ("#" first), which are
  // no entries, and lines may end in CR LF or LF alone.
  QList<QUrl> urls;
  for (const QByteArray& line : m_data->data(QLatin1String(kUriList)).split('\n')) {
    // Trimming also removes the CR that splitting at LF leaves behind.
    const QByteArray entry = line.trimmed();
    if (entry.isEmpty() || entry.startsWith('#')) continue;
    urls << QUrl::fromEncoded(entry);
  }
  return urls;
}

std::optional<QByteArray> CDataObject::EncodedImage() const {
  if (!m_data) return std::nullopt;
  // The first offered type decides: if its bytes turn out empty or broken, the later ones are not
  // tried.
  for (const char* type : kEncodedImages) {
    if (Offered(QLatin1String(type))) return m_data->data(QLatin1String(type));
  }
  return std::nullopt;
}

QImage CDataObject::Image() const {
  if (!Offered(QLatin1String(kQtImage))) return QImage();
  return qvariant_cast<QImage>(m_data->imageData());
}

std::optional<QByteArray> CDataObject::DibBlock() const {
  if (!Has(Dib)) return std::nullopt;
  // The bytes are passed on as offered, with a file header if the source wrote one.
  return m_data->data(QLatin1String(kBmp));
}
