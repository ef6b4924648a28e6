#pragma once
#include <QImage>
#include <memory>

#include "document/UndoHistory.h"
#include "framework/Document.h"

class QPainter;

// The document: one picture and everything the user has done to it. The
// picture is never changed; every paint, save and copy composes the result
// anew from the picture, the frames and a cached blurred copy.
class CKelvoDoc : public CDocument {
  Q_OBJECT
 public:
  CKelvoDoc();
  ~CKelvoDoc() override;

  // Sets the modified flag from the current state's saved mark and makes
  // the frame rebuild its title.
  void RefreshModified();
  // Makes `holder` the picture of a fresh, untitled, modified document.
  bool ReplaceImage(std::shared_ptr<CBitmapHolder> holder);

  bool OnNewDocument() override;
  bool OnOpenDocument(const QString& path) override;
  bool OnSaveDocument(const QString& path) override;
  bool SaveModified() override;
  // Also remembers the folder, where Save As of an untitled picture starts.
  void SetPathName(const QString& path, bool addToMRU = true) override;

  // Asks for a file name and writes the finished picture as PNG, JPEG or
  // 24-bit BMP by the name's extension.
  bool SaveAs();

  // The whole picture blurred at the current state's level (cached).
  QImage GetBlurredBitmap();
  // Clips `painter` (whose transform maps image coordinates) to the inside
  // of the frames, or to exactly everything else.
  void SetFrameClip(QPainter& painter);
  // The finished picture: 24-bit, the picture's size; null without one.
  QImage CreateOutputBitmap();

  // Undo and redo with their title refresh and view update (hint 1).
  void Undo();
  void Redo();

  CUndoHistory history;
  QImage blurredCache;        // the picture blurred at blurredCacheLevel, or null
  int blurredCacheLevel = 0;
  float resolutionX = 0.0f;   // dots per inch given to output pictures when both are set
  float resolutionY = 0.0f;

  // How many times the whole picture was blurred (the cache's misses).
  int blurCount = 0;

 private:
  QString m_lastFolder;  // folder of the last file opened or saved; empty before any
};
