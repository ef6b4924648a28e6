#pragma once
#include <QString>
#include <functional>
#include <memory>

class CDocument;
class CFrameWnd;
class CView;

// The single-document template: one document, one frame and one view for
// the whole run, reused by every New and Open.
class CSingleDocTemplate {
 public:
  using DocFactory = std::function<CDocument*()>;
  using FrameFactory = std::function<CFrameWnd*()>;
  using ViewFactory = std::function<CView*(CFrameWnd*)>;

  // docString: the template string ("title\n\nnew name\n...").
  CSingleDocTemplate(QString docString, DocFactory doc, FrameFactory frame, ViewFactory view);
  ~CSingleDocTemplate();

  // New (path empty) or Open (path set): asks the document to save its
  // changes first, creates the document, frame and view on first use, and
  // sends the view its initial update on success. Returns the document, or
  // nullptr when the user cancelled or the open failed; a failed open puts
  // the document's modified flag back as it was.
  CDocument* OpenDocumentFile(const QString& path, bool makeVisible = true);

  CDocument* Document() const { return m_doc; }
  CFrameWnd* Frame() const { return m_frame; }
  CView* View() const { return m_view; }

  // Part n (0-based) of the template string.
  QString GetDocString(int index) const;

 private:
  bool CreateFrame();
  void DestroyFrame();
  void InitialUpdateFrame(bool makeVisible);

  QString m_docString;
  DocFactory m_makeDoc;
  FrameFactory m_makeFrame;
  ViewFactory m_makeView;
  CDocument* m_doc = nullptr;  // owned
  CFrameWnd* m_frame = nullptr;  // owned; deleted with Qt::WA_DeleteOnClose off
  CView* m_view = nullptr;  // child of the frame
};
