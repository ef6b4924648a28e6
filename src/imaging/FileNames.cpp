/*
 * Recovers the on-disk bytes of a path whose Qt text has lost them, walking down from the root and
 * listing only the folders where a part holds U+FFFD. The copying of group and mode finds the old
 * file through the same lookup, so it must run before the new file takes over that path.
 */
#include "imaging/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#if !defined(Q_OS_WIN)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace imaging {

QByteArray NativeFileName(const QString& path) {
  const QByteArray plain = QFile::encodeName(path);
#if defined(Q_OS_WIN)
  return plain;
#else
  if (!path.contains(QChar::ReplacementCharacter)) return plain;
  struct stat st {};
  if (::lstat(plain.constData(), &st) == 0) return plain;  // the name really holds U+FFFD
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QByteArray resolved;
  for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (!part.contains(QChar::ReplacementCharacter)) {
      resolved += '/' + QFile::encodeName(part);
      continue;
    }
    // Earlier parts are already in their real bytes here, so nested damaged names resolve too;
    // empty means the root.
    DIR* dir = ::opendir(resolved.isEmpty() ? "/" : resolved.constData());
    if (!dir) return plain;
    QByteArray match;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
      // Names ending in bytes E8 and E9 can both decode to U+FFFD, so counting continues past the
      // first match to expose a tie.
      if (QFile::decodeName(entry->d_name) == part && ++matches == 1) match = entry->d_name;
    }
    ::closedir(dir);
    if (matches != 1) return plain;
    resolved += '/' + match;
  }
  return resolved.isEmpty() ? plain : resolved;
#endif
}

bool KeepGroupAndMode(int fd, const QString& path) {
#if defined(Q_OS_WIN)
  Q_UNUSED(fd);
  Q_UNUSED(path);
  return true;
#else
  struct stat old {};
  const QByteArray native = NativeFileName(path);
  if (fd < 0 || native.isEmpty() || ::stat(native.constData(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  bool kept = true;
  // An owner of -1 leaves the owner unchanged.
  if (now.st_gid != old.st_gid) kept = ::fchown(fd, uid_t(-1), old.st_gid) == 0;
  // After the group, as changing it may clear the set-group-ID bit.
  ::fchmod(fd, old.st_mode & 07777);
  return kept;
#endif
}

}  // namespace imaging
