// Test programs run on Qt's offscreen platform with a QApplication, in a
// home of their own (set by ctest) so settings never leak between programs.
#include <QApplication>
#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing_support::PrepareHomes();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
