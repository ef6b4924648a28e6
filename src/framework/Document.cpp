/*
 * Keeps the document's title, path and attached views, and provides the basic new, open and save
 * steps. A title change is passed on to the frame of each view. Opening runs CheckFileReadable
 * before DeleteContents, so a file that fails the check leaves the present contents alone. System
 * error codes are mapped to causes, and causes to message texts from the string table.
 */
#include "framework/Document.h"

#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/FrameWnd.h"
#include "imaging/FileNames.h"
#include "framework/MessageBox.h"
#include "framework/View.h"
#include "framework/WinApp.h"
#include "framework/StringTable.h"

CDocument::CDocument() = default;

CDocument::~CDocument() = default;

void CDocument::SetTitle(const QString& title) {
  m_strTitle = title;
  for (CView* view : m_views) {
    if (CFrameWnd* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle(true);
  }
}

void CDocument::SetPathName(const QString& path, bool addToMRU) {
  QFileInfo info(path);
  // Made absolute, so that the stored path still names the file after a change of the current
  // directory.
  m_strPathName = info.absoluteFilePath();
  SetTitle(info.fileName());
  if (addToMRU) {
    if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(m_strPathName);
  }
}

void CDocument::AddView(CView* view) {
  m_views.push_back(view);
  view->SetDocument(this);
}

void CDocument::RemoveView(CView* view) {
  for (auto it = m_views.begin(); it != m_views.end(); ++it) {
    if (*it == view) {
      // Erasing invalidates the iterator, so the loop must not go on after this.
      m_views.erase(it);
      view->SetDocument(nullptr);
      return;
    }
  }
}

void CDocument::UpdateAllViews(CView* sender, long hint) {
  for (CView* view : m_views) {
    // With a null sender every view is updated.
    if (view != sender) view->OnUpdate(sender, hint);
  }
}

void CDocument::SendInitialUpdate() {
  for (CView* view : m_views) view->OnInitialUpdate();
}

bool CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  m_bModified = false;
  return true;
}

bool CDocument::OnOpenDocument(const QString& path) {
  FileErrorCause cause = FileErrorCause::none;
  if (!CheckFileReadable(path, &cause)) {
    AfxMessageBox(FileErrorMessage(cause, path), MB_OK);
    return false;
  }
  DeleteContents();
  m_bModified = false;
  return true;
}

bool CDocument::OnSaveDocument(const QString&) { return true; }

bool CDocument::SaveModified() { return true; }

// EISDIR counts as access denied, the same cause CheckFileReadable gives for a directory that did
// open.
FileErrorCause FileErrorCauseFromErrno(int err) {
  switch (err) {
    case ENOENT: return FileErrorCause::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP: return FileErrorCause::badPath;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return FileErrorCause::accessDenied;
    case EMFILE:
    case ENFILE: return FileErrorCause::tooManyOpenFiles;
    case EBUSY:
    case ETXTBSY: return FileErrorCause::sharingViolation;
    case EIO: return FileErrorCause::hardIO;
    default: return FileErrorCause::genericException;
  }
}

QString FileErrorMessage(FileErrorCause cause, const QString& path) {
  // The string number is the base plus the cause's value, so the order of the enum and of the
  // string table must agree.
  QString text = AfxLoadString(afx::AFX_IDP_FILE_NONE + static_cast<int>(cause));
  if (text.isEmpty()) text = AfxLoadString(afx::AFX_IDP_FAILED_TO_OPEN_DOC);
  return text.replace(QStringLiteral("%1"), path);
}

bool CheckFileReadable(const QString& path, FileErrorCause* cause) {
  const QByteArray native = imaging::NativeFileName(QFileInfo(path).filePath());
  // A null character inside the name would end it early in the system calls below, and another
  // file would be tested.
  if (path.isEmpty() || native.contains('\0')) {
    *cause = FileErrorCause::badPath;
    return false;
  }
  // A named pipe, socket or device is never opened: opening a pipe for
  // reading waits for a writer, and a device may act on being opened. It
  // passes here and the decoder, which reads regular files only, refuses it
  // with the load failure.
  struct stat named {};
  // When stat fails, as for a missing file, control goes on to open, whose errno supplies the
  // cause.
  if (::stat(native.constData(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
    *cause = FileErrorCause::none;
    return true;
  }
  // O_NONBLOCK keeps this from waiting if the name has come to mean a pipe since the stat above.
  int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *cause = FileErrorCauseFromErrno(errno);
    return false;
  }
  struct stat st {};
  // A directory can be opened for reading without an error, so it is refused here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    *cause = FileErrorCause::accessDenied;
    return false;
  }
  // Opening denies others write access: a file that another program holds a
  // write lock on is in use.
  struct flock lock {};
  // F_GETLK takes no lock. It asks whether a read lock on the whole file (start and length are
  // zero) would be blocked, and overwrites the struct with the blocking lock, or sets l_type to
  // F_UNLCK when there is none.
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_WRLCK) {
    ::close(fd);
    *cause = FileErrorCause::sharingViolation;
    return false;
  }
  ::close(fd);
  *cause = FileErrorCause::none;
  return true;
}
