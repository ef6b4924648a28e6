#include "framework/FrameWnd.h"

#include <QCloseEvent>

#include "framework/CmdUI.h"
#include "framework/Document.h"
#include "framework/View.h"

CFrameWnd::CFrameWnd(QWidget* parent)
    : QMainWindow(parent), m_commands(new CCommandManager(this)) {}

CFrameWnd::~CFrameWnd() = default;

void CFrameWnd::SetActiveView(CView* view) { m_pActiveView = view; }

CDocument* CFrameWnd::GetActiveDocument() const {
  return m_pActiveView ? m_pActiveView->GetDocument() : nullptr;
}

void CFrameWnd::OnUpdateFrameTitle(bool) {
  // The document changed (an edit, an undo, a picture that arrived, a step
  // that ended in the background): the bars follow once this event is
  // done. An update run earlier, from a loop spun in the middle of the
  // change, saw the state before it.
  m_commands->ScheduleUpdate();
  QString text;
  if (CDocument* doc = GetActiveDocument()) {
    text += doc->GetTitle();
    if (doc->IsModified()) text += QStringLiteral(" *");
    text += QStringLiteral(" - ");
  }
  text += m_strTitle;
  // "[*]" in a file name is no modified marker: doubled, Qt shows it as is.
  text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  if (windowTitle() != text) {
    setWindowTitle(text);
    ++m_titleChanges;
  }
}

void CFrameWnd::closeEvent(QCloseEvent* event) {
  // Closing asks the document to save its changes; Cancel keeps the window.
  if (CDocument* doc = GetActiveDocument(); doc && !doc->SaveModified()) {
    event->ignore();
    return;
  }
  event->accept();
}
