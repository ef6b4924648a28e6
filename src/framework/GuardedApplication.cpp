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
    // The message box takes a little memory too; a second failure while it
    // shows is not told again.
    if (!m_telling) {
      m_telling = true;
      try {
        AfxMessageBox(AfxLoadString(m_outOfMemoryText), MB_OK);
      } catch (const std::bad_alloc&) {
      }
      m_telling = false;
    }
    return false;
  }
}
