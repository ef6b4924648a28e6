#include "framework/GuardedApplication.h"

#include <new>

#include "framework/MessageBox.h"
#include "framework/StringTable.h"

CGuardedApplication::CGuardedApplication(int& argc, char** argv, int outOfMemoryText)
    : QApplication(argc, argv), m_outOfMemoryText(outOfMemoryText) {}

bool CGuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::bad_alloc&) {
    TellOutOfMemory();
    return false;
  }
}

bool CGuardedApplication::TellOutOfMemory() {
  auto* app = dynamic_cast<CGuardedApplication*>(QCoreApplication::instance());
  if (!app) return false;
  // The message box takes a little memory too; a second failure while it
  // shows is not told again.
  if (!app->m_telling) {
    app->m_telling = true;
    try {
      AfxMessageBox(AfxLoadString(app->m_outOfMemoryText), MB_OK);
    } catch (const std::bad_alloc&) {
    }
    app->m_telling = false;
  }
  return true;
}
