#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

class CView;
class CSingleDocTemplate;

// A document: title, path name and modified flag, its views, and the hooks
// that the single-document template calls for New and Open.
class CDocument : public QObject {
  Q_OBJECT
 public:
  CDocument();
  ~CDocument() override;

  const QString& GetTitle() const { return m_strTitle; }
  // Sets the title and makes every frame showing the document rebuild its
  // window title.
  virtual void SetTitle(const QString& title);
  const QString& GetPathName() const { return m_strPathName; }
  // Sets the full path, makes the file's name the title and, if asked, adds
  // the path to the recent-file list.
  virtual void SetPathName(const QString& path, bool addToMRU = true);

  bool IsModified() const { return m_bModified; }
  void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& views() const { return m_views; }
  CView* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front(); }

  // Calls OnUpdate(sender, hint) on every view but the sender.
  void UpdateAllViews(CView* sender, long hint = 0);
  // Calls OnInitialUpdate on every view.
  void SendInitialUpdate();

  // Empties the path name and clears the modified flag.
  virtual bool OnNewDocument();
  // Opens the file for reading and closes it again; a file that can't be
  // opened is reported in a message box and gives false.
  virtual bool OnOpenDocument(const QString& path);
  virtual bool OnSaveDocument(const QString& path);
  // Returns true to go on with the operation that asked.
  virtual bool SaveModified();
  virtual void DeleteContents() {}

  void SetDocTemplate(CSingleDocTemplate* t) { m_pDocTemplate = t; }
  CSingleDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

 protected:
  QString m_strTitle;     // the title member, set directly by OnNewDocument
  QString m_strPathName;  // full path of the file, empty when untitled
  bool m_bModified = false;
  std::vector<CView*> m_views;
  CSingleDocTemplate* m_pDocTemplate = nullptr;
};

// Causes of a file error, numbered as the framework's file-error strings
// (61856 + cause).
enum class FileErrorCause : int {
  none = 0, genericException, fileNotFound, badPath, tooManyOpenFiles,
  accessDenied, invalidFile, removeCurrentDir, directoryFull, badSeek,
  hardIO, sharingViolation, lockViolation, diskFull, endOfFile
};

// The cause of a failed open(2) of a file, from errno.
FileErrorCause FileErrorCauseFromErrno(int err);
// The message for a file error, "%1" replaced by the path.
QString FileErrorMessage(FileErrorCause cause, const QString& path);
// Opens a file for reading the way the framework does before a document
// loads it: fails with a cause when it can't be opened, or when another
// program holds a write lock on it (a sharing violation).
bool CheckFileReadable(const QString& path, FileErrorCause* cause);
