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

}  // namespace imaging
