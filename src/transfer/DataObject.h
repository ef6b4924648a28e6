#pragma once
// The four picture formats of clipboard and drop data, read from Qt's
// QMimeData. Qt names them differently on each platform; this is the one
// place that knows those names, so the import reads as one sequence of
// formats whatever the platform.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <optional>

class QMimeData;

class CDataObject {
 public:
  // The formats in the order the import tries them.
  enum Format { VirtualFile, FileList, Bitmap, Dib };

  // Reads `data`, which the caller keeps alive; null reads as empty.
  explicit CDataObject(const QMimeData* data) : m_data(data) {}

  // Whether the format is offered at all; nothing is fetched or decoded.
  bool Has(Format format) const;
  // The same for a list of offered formats, taken once from the data: true
  // when any of the four is among them. Asks the data nothing more.
  static bool Offers(const QStringList& formats);

  // The virtual file's descriptor block (FILEGROUPDESCRIPTORW) and the first
  // file's contents. Only Windows offers them (by their registered names);
  // X11 and Wayland have no such thing.
  std::optional<QByteArray> FileGroupDescriptor() const;
  std::optional<QByteArray> FileContents() const;
  // The list of dropped or copied files (text/uri-list), in order; entries
  // that are not local files are kept, as they still count.
  std::optional<QList<QUrl>> Files() const;
  // The picture as encoded bytes (PNG, JPEG, TIFF, WebP, GIF, BMP file),
  // the first offered of them; X11 programs offer their pictures so.
  std::optional<QByteArray> EncodedImage() const;
  // The picture as Qt's image data (a picture put there by this process);
  // null when none is offered.
  QImage Image() const;
  // A device-independent bitmap: "image/bmp" without its 14-byte file header.
  std::optional<QByteArray> DibBlock() const;

 private:
  // The data under a Windows registered clipboard format name, as Qt shows
  // it plainly or in its windows-mime wrapper.
  std::optional<QByteArray> Registered(const char* name) const;
  bool HasRegistered(const char* name) const;
  bool Offered(const QString& format) const;

  const QMimeData* m_data;
  // The offered formats, asked for once: on X11 every question goes to the
  // clipboard's owner, and one that has stopped answering costs the
  // platform's whole timeout each time.
  mutable std::optional<QStringList> m_formats;
};
