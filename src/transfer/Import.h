#pragma once
// Pictures from clipboard and drop data. Four formats are tried in order:
// a virtual file (its contents decoded from memory), a single dropped or
// copied file with an image extension (decoded from its path), a picture as
// data (encoded bytes, or Qt's image data), and a device-independent bitmap.
// Files, file contents and encoded pictures are decoded by our own decoder
// and turned upright by their orientation tag; bitmaps are taken as they are.
#include <QString>
#include <QUrl>
#include <optional>

class CBitmapHolder;
class QMimeData;

// Why an import with a target loaded nothing, for the user to be told: the
// first of the formats offered that failed decides, except that a picture
// past the size limits (or the free memory) is always named as such.
struct ImportRefusal {
  enum Reason {
    None,          // something was loaded
    NothingOffered,
    ManyFiles,     // a file list of more than one entry
    NotImageFile,  // a single file without an image extension (`name`)
    NotLocalFile,  // a single file on another machine or behind another scheme
    TooLarge,      // a picture past the limits, in any format
    Unreadable,    // data or a file that does not decode
  };
  Reason reason = None;
  QString name;
  // With a picture loaded: its data ended early, part of it is grey.
  bool incomplete = false;
};

// With a target: true when one of the formats was loaded into it (the first
// that loads wins). Without one: true when one of them would be tried with
// a chance, i.e. a single file with an image extension or any bitmap
// format; nothing is fetched beyond the file names and nothing is decoded.
bool ImportFromDataObject(const QMimeData* data, CBitmapHolder* target, ImportRefusal* why = nullptr);

// With a target: ImportFromDataObject on the clipboard's data. Without one:
// whether the clipboard offers any of the four formats at all (file count
// and names are not looked at, so paste may be offered for data that then
// fails to load). That asks the clipboard's owner once, for its formats,
// and may wait for it: never call it from an update handler.
bool ImportFromClipboard(CBitmapHolder* target, ImportRefusal* why = nullptr);

// True when `name` ends in "." and one of the ImageExtensions, ASCII letters
// compared without case.
bool HasImageExtension(const QString& name);

// The path of the file on this machine that `url` names (a "file:" address
// with no host, "localhost" or this machine's name, and an absolute path);
// nothing for any other address.
std::optional<QString> LocalFilePath(const QUrl& url);
