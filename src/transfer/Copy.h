#pragma once
// Copy: the finished picture goes to the clipboard as PNG and BMP data for
// programs that paste pictures and as a PNG file for programs that paste
// files. Each running program has a file of its own, which each of its
// copies replaces.
#include <QString>

class CKelvoDoc;

// The fixed start of the copied picture's file name; the running program's
// process id and ".tmp.png" follow.
inline constexpr char kTempCopyFilePrefix[] = "{5DB2ECAB-E045-4E79-BEA6-90E21F38D16E}";

// The full path of this program's copied picture's file: in a folder only
// this user can enter (on Linux the runtime folder, elsewhere the per-user
// temporary folder). Empty when there is no such folder.
QString GetTempCopyPath();

// The copy command: without a picture it does nothing. Otherwise, under the
// wait cursor, the finished picture (as Save As would write it) goes to the
// clipboard as PNG and 24-bit BMP data (the PNG the file's bytes) and, when
// its PNG file could be written, as file lists naming that file. A failed
// file write leaves the picture data alone on the clipboard; nothing is
// reported. Without the memory to make the picture the user is told (the
// string table's out-of-memory text) and the clipboard is left alone.
void OnEditCopy(CKelvoDoc& doc);

// Deletes this program's copied picture's file, and those of programs no
// longer running, unless the clipboard's file list still names that file
// first (so a paste of it after the program ends still works). Run when
// the main window is created and when it is destroyed.
void RemoveTempCopyFile();
