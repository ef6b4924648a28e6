#include "transfer/DataObject.h"

#include <QMimeData>

namespace {

const char kUriList[] = "text/uri-list";
const char kBmp[] = "image/bmp";
const char kFileGroupDescriptorW[] = "FileGroupDescriptorW";
const char kFileContents[] = "FileContents";

QString WindowsMimeName(const char* name) {
  return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(name));
}

}  // namespace

bool CDataObject::HasRegistered(const char* name) const {
  return m_data && (m_data->hasFormat(QLatin1String(name)) || m_data->hasFormat(WindowsMimeName(name)));
}

std::optional<QByteArray> CDataObject::Registered(const char* name) const {
  if (!m_data) return std::nullopt;
  for (const QString& format : {QString(QLatin1String(name)), WindowsMimeName(name)}) {
    if (m_data->hasFormat(format)) return m_data->data(format);
  }
  return std::nullopt;
}

bool CDataObject::Has(Format format) const {
  if (!m_data) return false;
  switch (format) {
    case VirtualFile: return HasRegistered(kFileGroupDescriptorW);
    case FileList: return m_data->hasFormat(QLatin1String(kUriList));
    case Bitmap: return m_data->hasImage();
    case Dib: return m_data->hasFormat(QLatin1String(kBmp));
  }
  return false;
}

std::optional<QByteArray> CDataObject::FileGroupDescriptor() const {
  return Registered(kFileGroupDescriptorW);
}

std::optional<QByteArray> CDataObject::FileContents() const { return Registered(kFileContents); }

std::optional<QList<QUrl>> CDataObject::Files() const {
  if (!Has(FileList)) return std::nullopt;
  return m_data->urls();
}

QImage CDataObject::Image() const {
  if (!Has(Bitmap)) return QImage();
  return qvariant_cast<QImage>(m_data->imageData());
}

std::optional<QByteArray> CDataObject::DibBlock() const {
  if (!Has(Dib)) return std::nullopt;
  return m_data->data(QLatin1String(kBmp));
}
