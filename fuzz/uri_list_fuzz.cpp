// Feeds arbitrary bytes as a "text/uri-list" drop or clipboard offer through
// the import's file-list path: the list is parsed, a single local file name
// is checked for a picture extension, and the import is asked whether it
// would try it (nothing is decoded, so no file named by the input is read).
//   build-fuzz/fuzz/uri_list_fuzz -max_total_time=60 fuzz/corpus/uri_list
#include <QCoreApplication>
#include <QMimeData>
#include <QUrl>
#include <cstddef>
#include <cstdint>

#include "transfer/DataObject.h"
#include "transfer/Import.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  QMimeData mime;
  mime.setData(QStringLiteral("text/uri-list"),
               QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  const CDataObject object(&mime);
  const std::optional<QList<QUrl>> files = object.Files();
  if (!files) __builtin_trap();  // the format is offered, so a list (maybe empty) comes back

  // Only a single file of this machine with a picture's extension makes
  // the offer importable here (another machine's is never fetched).
  const std::optional<QString> path = files->size() == 1 ? LocalFilePath(files->front()) : std::nullopt;
  const bool single = path && HasImageExtension(*path);
  if (ImportFromDataObject(&mime, nullptr) != single) __builtin_trap();
  return 0;
}
