#pragma once
#include <QCursor>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/BlurFrame.h"
#include "framework/View.h"

class CKelvoDoc;
class CUndoItem;
class CBitmapHolder;
class CDetectSearch;
namespace detect {
struct Box;
}
class QComboBox;
class QLineEdit;
class QToolButton;
class CSpinButtonCtrl;

// The part of a frame outline under the pointer, clockwise from the top-left
// corner: a zone and the zone four further on are opposite.
enum HitZone : int { None = 0, TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };

// The image view: shows the document's picture at a zoom inside a canvas of
// its own making, blurred live exactly as it will be saved, and edits the
// frames with the mouse. Client coordinates are device pixels of the viewport.
class CKelvoView : public CView {
  Q_OBJECT
 public:
  explicit CKelvoView(QWidget* parent = nullptr);
  ~CKelvoView() override;

  CKelvoDoc* GetDocument() const;
  CUndoItem* CurrentState() const;

  // The dialog bar whose zoom box, arrows and blur-level box the view
  // drives, handed over by the frame that holds both.
  void SetDialogBar(QWidget* bar) { m_dialogBar = bar; }
  // The colour around the picture, from the application's settings.
  uint32_t backgroundRgb = 0xFFDBD7D5;

  // --- geometry (view_geometry.cpp) ---
  QRect ImageToClientRect(int x, int y, int width, int height) const;
  QPoint ClientToImage(int px, int py) const;
  void RecalcCanvas(bool redraw);
  float FitZoom() const;
  void SetZoom(float newZoom, int anchorX, int anchorY, bool showText);
  void ShowZoomText();
  // Repaints the whole client area at once.
  void Repaint();

  // --- initial update and history hooks (view_update.cpp) ---
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, long hint) override;
  intptr_t SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
  void ApplyToolSettings();
  void GrowCanvasExtent();

  // --- painting (view_paint.cpp) ---
  void OnDraw(QPainter& screen, const QRect& dirty);
  // Draws nothing when the outline lies wholly outside `within` (client
  // pixels; the whole client area when null).
  void DrawFrameOutline(int index, bool highlighted, QPainter& surface, const QRect* within = nullptr);

  // --- frame editing (view_edit.cpp) ---
  HitZone HitTestFrames(QPoint clientPoint, bool* reordered = nullptr);
  QCursor TrackMouse(QPoint clientPoint);
  QCursor CursorForZone(int zone) const;
  void SetDraggedFrameRect();

  // --- commands (view_commands.cpp) ---
  void RegisterCommands();
  void OnDeleteAllFrames();
  // Asks for the fill colour in Qt's colour dialog; a new colour is an entry.
  void OnChooseFillColor();
  // Shows the frame context menu at a client point and acts on the choice.
  void OnContextMenuAt(QPoint clientPoint);

  // --- frame editing and commands: handlers (view_edit.cpp, view_commands.cpp) ---
  // The mouse messages proper, at client points (device pixels).
  void OnLButtonDown(QPoint clientPoint);
  void OnLButtonUp(QPoint clientPoint);
  void OnMouseLeave();
  // One resize step: the grabbed edges of the last frame follow the image point.
  void ResizeDraggedFrame(QPoint imagePoint);
  // Carries out a context menu choice (0: dismissed); zone is the hit at the menu's point.
  void ActOnContextChoice(int id, HitZone zone);
  // Ends an edit: a history entry of kind 5, then the title's modified mark.
  void RecordAndRefresh();
  // --- end of frame editing and commands ---

  // Geometry (device pixels).
  float zoom = 100.0f;
  int32_t scrollX = 0, scrollY = 0;
  int32_t maxScrollX = 0, maxScrollY = 0;
  int32_t clientWidth = 0, clientHeight = 0;
  int32_t canvasWidth = 0, canvasHeight = 0;
  int32_t originX = 0, originY = 0;
  int32_t paintSuspended = 0;
  int32_t settingZoomText = 0;

  // Tool settings kept from one picture to the next.
  int32_t barReady = 0;
  int32_t newFrameKind = 0;
  int32_t blurInside = 1;
  int32_t hideStyle = 0;
  uint32_t fillColor = 0xFF000000;

  // Mouse state.
  int32_t dragging = 0;
  int32_t hovering = 0;
  int32_t menuOpen = 0;
  int dragZone = None;
  QPoint dragAnchor;
  QPoint dragPoint;

  // Drawing resources, made once.
  QImage backBuffer;
  QImage screenBitmap;
  QPen outlinePenLight, outlinePenDark, highlightPenLight, highlightPenDark;
  QCursor crossCursor, sizeNSCursor, sizeWECursor, sizeNWSECursor, sizeNESWCursor;

  // How many paints composed the scene (paintSuspended paints don't count),
  // and how many showed the last scene again while the document was busy.
  int paintCount = 0;
  int busyPaintCount = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

  // --- drop target (view_drop.cpp) ---
 public:
  // Set while the drag over the view carries data that can be imported.
  int32_t dropAccepted = 0;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The view is a drop target from its construction to its destruction.
  struct DropTargetRegistration {
    explicit DropTargetRegistration(QWidget* view) { view->setAcceptDrops(true); }
  } m_dropTarget{this};
  // --- end of drop target ---

 private:
  // The dialog bar's controls, found through the parent frame.
  QComboBox* ZoomBox() const;
  CSpinButtonCtrl* ZoomSpin() const;
  QLineEdit* BlurLevelEdit() const;
  void ConnectBarControls();
  void OnSize(int cx, int cy);
  void OnScrollAction(Qt::Orientation orientation, int action);
  bool m_barConnected = false;
  QPointer<QWidget> m_dialogBar;

  // --- finding what to hide (view_detect.cpp) ---
 public:
  // The 検出 commands, Esc while a search runs, and stopping a search when
  // any other command starts.
  void RegisterDetectCommands();
  // Starts a search for the DetectKinds in `kinds` on the current picture.
  void StartSearch(unsigned kinds);
  bool SearchRunning() const;
  // Reads the picture for text inside every area a reversible style hides
  // and marks each word found there (not a frame of the state).
  void StartHiddenCheck();
  // The words the last check found under a reversible hiding, in picture
  // pixels; shown while the state is the one checked.
  std::vector<QRect> checkMarks;

 private:
  void FinishHiddenCheck(const std::vector<detect::Box>& boxes);
  void DrawCheckMarks(QPainter& screen);
  // Whether the state is still the one the check's marks were found in.
  bool CheckBaseIsCurrent() const;
  // Takes the marks and the check's message away once the frames, the
  // style or the picture changed.
  void RetireHiddenCheck();
  // Shows `text` with a button that switches to 塗りつぶしで隠す, until
  // another message replaces it.
  void OfferFill(const QString& text);
  QPointer<QToolButton> m_offerFill;
  QString m_offerText;
  QString m_checkMessage;  // the check's message while its marks stand
  bool SearchBaseIsCurrent() const;
  // Adds what the search found as one history entry, unless the state
  // changed meanwhile.
  void FinishSearch(const std::vector<detect::Box>& boxes);
  void ShowSearchMessage(const QString& text);
  CDetectSearch* m_search = nullptr;  // child of the view; stops its thread when deleted
  struct SearchBase {
    const CUndoItem* state = nullptr;
    std::shared_ptr<CBitmapHolder> image;
    int index = -1;
    std::vector<BlurFrame> frames;
    int32_t blurInside = 1;
    int32_t hideStyle = 0;
  } m_searchBase;  // the state a running search started from
  unsigned m_searchKinds = 0;
  SearchBase m_checkBase;  // the state the marks were found in
  // --- end of finding what to hide ---

  // --- geometry, painting and zoom controls: helpers (view_geometry.cpp,
  // view_paint.cpp, view_zoom.cpp, view_update.cpp) ---
  // Puts scrollX/scrollY on the bars without the bars echoing them back.
  void SetBarPositions();
  // Whether the canvas at zoom z still fits 32-bit sizes (z finite and > 0).
  bool ZoomFits(float z) const;
  // Gives the hidden view its real size before an initial update needs it.
  void SettleClientSize();
  // A posted window message: handled by SendMessage on a later turn of the loop.
  void PostMessage(unsigned message);
  void OnZoomSelChange(int index);
  void OnZoomEditChange(const QString& text);
  void OnZoomDeltaPos(int delta);
  // What a composed scene is made of: a paint that finds the same scene
  // composes nothing, one that finds only the last frame moved (a drag)
  // composes only the rows that frame touches, before and after.
  struct SceneKey {
    uint64_t buffers = 0;      // m_bufferGeneration
    uint32_t background = 0;
    qint64 picture = 0;        // cacheKey, 0 without a picture
    qint64 blurred = -1;       // cacheKey; 0 when none of it shows, -1 when not made (never the same scene)
    float zoom = 0.0f;
    int32_t originX = 0, originY = 0, scrollX = 0, scrollY = 0;
    int32_t clientWidth = 0, clientHeight = 0;
    int32_t blurInside = 0;
    int32_t hideStyle = 0;
    uint32_t fillColor = 0;
    bool outlines = false;     // hovering, dragging or a menu open
    std::vector<BlurFrame> frames;
  };
  SceneKey CurrentSceneKey() const;
  static bool SameSceneBut(const SceneKey& a, const SceneKey& b, bool lastFrame);
  // Composes the scene into backBuffer and returns its rows composed: all of
  // them, or with `imageRows` (top and bottom picture rows, inclusive), the
  // band whose pixels depend on those rows; null when a band can't be made.
  QRect ComposeScene(const int64_t* imageRows = nullptr);
  void UpdateScene(const QRect& dirty);
  void PresentScene(const QRect& dirty);
  // Whether, until the whole picture's blurred copy is made, the view had
  // better blur just the part it shows at the resolution it draws it from
  // (a big picture), rather than wait for the whole.
  bool BlurPreviewPays() const;
  bool m_syncingBars = false;      // set while the view itself moves the bars
  // Area-averaged halvings of the picture and of its blurred copy, [0] is
  // half size; keyed by the source image's cacheKey.
  std::vector<QImage> m_pictureLevels, m_blurredLevels;
  qint64 m_pictureKey = 0, m_blurredKey = 0;
  // A shrunk view's finished picture at the resolution of its source, before
  // the one smooth scaling onto backBuffer.
  QImage m_shrunkScene;
  QImage m_enlargedScene;  // the visible part at 1:1 before magnifying
  uint64_t m_bufferGeneration = 0;  // counts the making of backBuffer and screenBitmap
  bool m_sceneValid = false;        // backBuffer holds the scene of m_sceneKey
  SceneKey m_sceneKey;
  QRegion m_screenValid;            // where screenBitmap shows that scene and its outlines
  // --- end of geometry, painting and zoom controls ---
};
