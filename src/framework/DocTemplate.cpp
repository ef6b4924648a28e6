/*
 * Opens and reopens the one document together with its frame and view. OpenDocumentFile creates
 * what does not exist yet, then starts an untitled document or loads the path, and finally sends
 * the initial update and shows the frame. The document has to exist before CreateFrame runs, which
 * attaches the new view to it.
 */
#include "framework/DocTemplate.h"

#include "framework/Document.h"
#include "framework/FrameWnd.h"
#include "framework/View.h"
#include "framework/StringTable.h"

CSingleDocTemplate::CSingleDocTemplate(QString docString, DocFactory doc, FrameFactory frame,
                                       ViewFactory view)
    : m_docString(std::move(docString)),
      m_makeDoc(std::move(doc)),
      m_makeFrame(std::move(frame)),
      m_makeView(std::move(view)) {}

CSingleDocTemplate::~CSingleDocTemplate() {
  // The frame goes first: DestroyFrame detaches the view from the document, which must still be
  // alive for that.
  DestroyFrame();
  delete m_doc;
}

QString CSingleDocTemplate::GetDocString(int index) const {
  return m_docString.section(QLatin1Char('\n'), index, index);
}

bool CSingleDocTemplate::CreateFrame() {
  m_frame = m_makeFrame();
  if (!m_frame) return false;
  m_view = m_makeView(m_frame);
  if (!m_view) {
    DestroyFrame();
    return false;
  }
  m_doc->AddView(m_view);
  m_frame->SetActiveView(m_view);
  return true;
}

void CSingleDocTemplate::DestroyFrame() {
  if (m_view && m_doc) m_doc->RemoveView(m_view);
  delete m_frame;  // deletes the view with it
  m_frame = nullptr;
  m_view = nullptr;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const QString& path, bool makeVisible) {
  bool created = false;
  if (m_doc) {
    if (!m_doc->SaveModified()) return nullptr;
  } else {
    m_doc = m_makeDoc();
    if (!m_doc) return nullptr;
    m_doc->SetDocTemplate(this);
    created = true;
  }
  if (!m_frame) {
    if (!CreateFrame()) return nullptr;
    created = true;
  }

  if (path.isEmpty()) {
    // An untitled document: the template's document name, or "無題".
    QString name = GetDocString(1);
    if (name.isEmpty()) name = AfxLoadString(afx::AFX_IDS_UNTITLED);
    m_doc->SetTitle(name);
    if (!m_doc->OnNewDocument()) {
      // Only a frame made by this call is torn down; the document object stays for the next
      // attempt.
      if (created) DestroyFrame();
      return nullptr;
    }
  } else {
    const bool wasModified = m_doc->IsModified();
    // Cleared for the load, so that a flag found set after a failure was set by OnOpenDocument
    // itself; in that case the old value is not put back.
    m_doc->SetModifiedFlag(false);
    if (!m_doc->OnOpenDocument(path)) {
      if (created) {
        DestroyFrame();
      } else if (!m_doc->IsModified()) {
        m_doc->SetModifiedFlag(wasModified);
      }
      return nullptr;
    }
    m_doc->SetPathName(path, true);
  }
  InitialUpdateFrame(makeVisible);
  return m_doc;
}

void CSingleDocTemplate::InitialUpdateFrame(bool makeVisible) {
  m_doc->SendInitialUpdate();
  m_frame->OnUpdateFrameTitle(true);
  if (makeVisible && !m_frame->isVisible()) m_frame->show();
}
