#pragma once
#include <QAbstractScrollArea>
#include <cstdint>

class CDocument;
class CFrameWnd;

// A view: a scroll area whose viewport is the client area, with both scroll
// bars always shown (a bar is disabled, not hidden, when there is nothing to
// scroll). The document reaches it through this interface only.
class CView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit CView(QWidget* parent = nullptr);
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  void SetDocument(CDocument* doc) { m_pDocument = doc; }
  CFrameWnd* GetParentFrame() const;

  // Called when a document has been created, opened or replaced; the base
  // calls OnUpdate(nullptr, 0).
  virtual void OnInitialUpdate();
  // Called by UpdateAllViews; the base repaints the whole view.
  virtual void OnUpdate(CView* sender, long hint);

  // A sent window message: handled before the call returns. The base
  // handles nothing and returns 0.
  virtual intptr_t SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

  // Client size in device pixels.
  QSize ClientSize() const;

 protected:
  CDocument* m_pDocument = nullptr;
};
