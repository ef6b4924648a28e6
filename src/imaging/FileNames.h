#pragma once
// File names as the system spells them. Qt holds names as text and turns
// bytes that are not valid UTF-8 (names from old archives, other systems)
// into U+FFFD, which no longer names the file; the bytes are found again
// from the folder's own listing.
#include <QByteArray>
#include <QString>

namespace imaging {

// The bytes to hand the system for `path`. A path holding U+FFFD that does
// not exist as written is matched, part by part, against the names in each
// folder as Qt shows them; a part that matches exactly one name takes that
// name's bytes. Anything else gives the path as Qt would encode it.
QByteArray NativeFileName(const QString& path);

// Gives the open file `fd`, written to replace the file at `path`, the
// group and the permission bits of the file it replaces (a new file takes
// the user's own group, and the people of a shared file's group would lose
// it). Nothing happens when there is no such file; a group the user may
// not give is left as it is. Returns false only when that group could not
// be kept.
bool KeepGroupAndMode(int fd, const QString& path);

}  // namespace imaging
