#pragma once
// The application object, with a last line against memory running out.
#include <QApplication>

// A step that asks for more memory than can be had throws std::bad_alloc
// (Qt's containers do, and a busy step's failure is thrown again on the
// user-interface thread). Left alone it ends the program and the user's
// work with it; here it ends only the event that ran the step: the user is
// told (the string table's text `outOfMemoryText`), and the document and
// its history stay as they were at that point.
class CGuardedApplication : public QApplication {
 public:
  CGuardedApplication(int& argc, char** argv, int outOfMemoryText);
  bool notify(QObject* receiver, QEvent* event) override;
  // Tells the user that a step ran out of memory (not again while that
  // message shows); for code that catches the failure itself, nearer to
  // where it happened. False when the application object is no guarded one.
  static bool TellOutOfMemory();

 private:
  int m_outOfMemoryText;
  bool m_telling = false;
};
