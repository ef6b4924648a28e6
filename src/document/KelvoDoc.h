#pragma once
#include <QImage>
#include <QPainterPath>
#include <vector>
#include <memory>
#include <utility>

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

  // The whole picture blurred at the current state's level (cached; made on
  // a worker thread while the window stays alive, see RunBusy).
  QImage GetBlurredBitmap();
  // Whether GetBlurredBitmap would answer from the cache.
  bool BlurredBitmapReady() const;
  // Starts making the blurred copy at the current level on a thread of its
  // own, unless it is ready or one is being made already (when that one is
  // done, the next starts if the level has changed meanwhile). The user
  // interface goes on meanwhile; when the copy is in the cache the views
  // are updated (hint 0). GetBlurredBitmap waits for it.
  void StartBlurredBitmap();
  // Whether any of the blurred copy can show: blurring outside the frames
  // always, inside only with a frame. A picture just opened shows none, so
  // its first paint need not wait for the whole picture to be blurred.
  bool BlurShows() const;
  // The whole-picture copy drawn through the frame clip for the current
  // state's hiding style: the blurred copy, the mosaic, or the picture with
  // the hidden area filled from its surroundings. Null for the solid fill,
  // which needs no copy, and when the copy can't be made (no memory).
  // Cached; made on a worker thread as the blurred copy is.
  QImage GetHiddenBitmap();
  // Whether GetHiddenBitmap would answer at once.
  bool HiddenBitmapReady() const;
  // Whether the mosaic or the fill from the surroundings of this picture is
  // made in the background (StartHiddenBitmap) rather than by the paint that
  // needs it: a large picture, where a whole-picture step would stall the
  // window on every change.
  bool HiddenBitmapInBackground() const;
  // Starts making the mosaic or the fill from the surroundings for the
  // current state on a thread of its own, unless it is ready or one is being
  // made already (when that one is done, the next starts if the state has
  // changed meanwhile: the latest request wins). The user interface goes on;
  // when the copy is in the cache the views are updated (hint 0).
  // GetHiddenBitmap waits for it.
  void StartHiddenBitmap();
  // What the view draws of the hidden area while the copy for the current
  // state is being made: the last copy made of this picture in the current
  // style (for another level or other frames), or null. `area` gets where
  // that copy hides anything (image coordinates, centred as the frames):
  // only there may it show; elsewhere the view shows the fill colour.
  QImage PreviousHiddenBitmap(QPainterPath* area) const;
  // The cache key of what GetHiddenBitmap answers now: 0 for the solid fill
  // (whose colour is part of the state), -1 when it is not made yet.
  qint64 HiddenBitmapKey() const;
  // Draws the hidden area through `painter`'s clip: `source` of `hidden`
  // (GetHiddenBitmap or a halving of it) at `at`, or the fill colour over
  // that rectangle for the solid fill.
  void DrawHidden(QPainter& painter, const QImage* hidden, QPoint at, const QRect& source) const;
  // Whether the current style draws a solid colour and needs no copy.
  bool HidesWithColour() const;
  // Whether the current style is the blur, whose copy GetBlurredBitmap makes.
  bool HidesWithBlur() const;
  // The pixels the frame clip lets through, with every partly covered one:
  // one byte per picture pixel, non-zero where hidden. `bounds` gets the
  // rectangle that holds them all (picture pixels from the top-left).
  QImage HiddenMask(QRect* bounds = nullptr);
  // Clips `painter` (whose transform maps image coordinates) to the inside
  // of the frames, or to exactly everything else. The inside may take more
  // than one clip: draw the blurred copy through each part in turn.
  int FrameClipParts();
  void SetFrameClip(QPainter& painter, int part = 0);
  // The finished picture: 24-bit, the picture's size; null without one.
  QImage CreateOutputBitmap();
  // The same into `out` (24-bit, the picture's size), whose memory the
  // caller provides; false without a picture or its hidden copy.
  bool ComposeOutputInto(QImage& out);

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
  // The mosaic or the fill from the surroundings, for the state m_hiddenKey.
  QImage hiddenCache;
  // How many times hiddenCache was made (its misses).
  int hiddenCount = 0;

  // The folder of the last file opened or saved; empty before any.
  const QString& LastFolder() const { return m_lastFolder; }

 private:
  // Blurs the picture into the cache at the current level; no user interface.
  void MakeBlurredBitmap();
  // Before a style's copy is made: the copy of another style, kept only to
  // make a step back to it quicker, goes (one style's copy is held at a
  // time, as the open-time memory check counts); when memory is short, so
  // do the picture blocks kept for reuse.
  void DropOtherStylesCopy();
  // The blur started by StartBlurredBitmap, while its thread is not joined.
  struct BackgroundBlur;
  std::unique_ptr<BackgroundBlur> m_background;
  // Waits for that blur and keeps its copy if it is of the current picture.
  void CollectBackgroundBlur();
  void OnBackgroundBlurDone();
  // The mosaic or fill started by StartHiddenBitmap, while its thread is
  // not joined.
  struct BackgroundHide;
  std::unique_ptr<BackgroundHide> m_backgroundHide;
  // Waits for that step and keeps its copy if it is of the current picture.
  void CollectBackgroundHide();
  void OnBackgroundHideDone();
  // What hiddenCache was made of.
  struct HiddenKey {
    int32_t style = -1, level = 0, blurInside = 0;
    uint32_t fillColor = 0;
    qint64 picture = 0;
    std::vector<BlurFrame> frames;  // only for the fill from the surroundings
    bool operator==(const HiddenKey& o) const {
      return style == o.style && level == o.level && blurInside == o.blurInside && fillColor == o.fillColor &&
             picture == o.picture && frames == o.frames;
    }
  };
  HiddenKey CurrentHiddenKey() const;
  // Makes hiddenCache for the current state; no user interface.
  void MakeHiddenBitmap();
  // Makes the copy for `key` of `source` in `target`, which either holds the
  // picture outside `filled` or is fresh (`filled` its whole rectangle);
  // `filled` gets where the new copy differs from the picture. Touches no
  // member: it runs on any thread. False, `target` null, without memory.
  static bool HideInto(const QImage& source, const HiddenKey& key, QImage& target, QRect& filled);
  HiddenKey m_hiddenKey;
  // The states whose copy could not be made in the background for want of
  // memory (picture and level; the hidden key): told once, not retried there.
  std::pair<qint64, int> m_blurFailed{0, -1};
  HiddenKey m_hideFailedKey;
  // Where hiddenCache hides anything (PreviousHiddenBitmap), made when first
  // asked for after the copy changed.
  mutable QPainterPath m_hiddenArea;
  mutable qint64 m_hiddenAreaKey = 0;
  QRect m_hiddenFilled;  // where hiddenCache differs from the picture (fill from the surroundings)
  // The copy shown before hiddenCache, kept as memory for the next step.
  QImage m_hiddenSpare;
  // Lets it go: before an output picture is made (a save, a copy), which
  // needs the room more than the next fill needs the head start.
  void DropSpareCopy();
  HiddenKey m_spareKey;
  QRect m_spareFilled;
  // Remakes the frames' outlines when the frames have changed.
  void UpdateFrameOutlines();
  bool m_outlinesValid = false;
  std::vector<BlurFrame> m_outlineFrames;       // the frames the outlines were made of
  QPainterPath m_otherOutline, m_lastOutline;   // all frames but the last; the last
  QString m_lastFolder;  // folder of the last file opened or saved; empty before any
};
