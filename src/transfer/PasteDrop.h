#pragma once
// Paste and drop: a picture taken from clipboard or drop data becomes the
// document's new picture, after the question whether to save the old one.
class CCommandManager;
class CKelvoDoc;
class QMimeData;

// The document's paste command (57637) and its update handler, which
// enables it while the clipboard offers any of the import formats.
void RegisterPasteCommand(CCommandManager& commands, CKelvoDoc& doc);

// Paste: imports the clipboard's picture and, unless the user cancels the
// save question, makes it the document's picture. When nothing on the
// clipboard loads, the status bar says why.
void OnEditPaste(CKelvoDoc& doc);

// A drop of `data` on the document's view. False when nothing in it loads
// (nothing was dropped); true once a picture was loaded, also when the user
// then cancelled the save question and the document stayed as it was.
bool DropOnDocument(CKelvoDoc& doc, const QMimeData* data);
