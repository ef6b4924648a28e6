#pragma once
// Copy: the finished picture goes to the clipboard twice, as image data for
// programs that paste pictures and as a PNG file for programs that paste
// files. The file has one fixed name, so each copy replaces the last one's.
#include <QString>

class CKelvoDoc;

// The fixed file name of the copied picture.
inline constexpr char kTempCopyFileName[] = "{5DB2ECAB-E045-4E79-BEA6-90E21F38D16E}.tmp.png";

// The full path of the copied picture's file: in a folder only this user can
// enter (on Linux the runtime folder, elsewhere the per-user temporary
// folder). Empty when there is no such folder.
QString GetTempCopyPath();

// The copy command: without a picture it does nothing. Otherwise, under the
// wait cursor, the finished picture (as Save As would write it) goes to the
// clipboard as image data and, when its PNG file could be written, as a
// file list naming that file. A failed file write leaves the image data
// alone on the clipboard; nothing is reported.
void OnEditCopy(CKelvoDoc& doc);

// Deletes the copied picture's file unless the clipboard's file list still
// names it first (so a paste of it after the program ends still works).
// Run when the main window is created and when it is destroyed.
void RemoveTempCopyFile();
