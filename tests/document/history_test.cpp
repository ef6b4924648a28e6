// The edit history: snapshots, the saved mark, the cap and the view position.
#include <gtest/gtest.h>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "document/KelvoDoc.h"
#include "resources/ids.h"
#include "test_support.h"
#include "view/KelvoView.h"

namespace {

std::shared_ptr<CBitmapHolder> MakeHolder(int w = 8, int h = 6) {
  auto holder = std::make_shared<CBitmapHolder>();
  EXPECT_TRUE(holder->LoadFromBitmap(testing_support::PatternImage(w, h)));
  return holder;
}

// A document as it stands right after a file was opened: one saved entry.
void LoadLikeOpen(CKelvoDoc& doc) {
  doc.history.Reset();
  doc.history.current = std::make_shared<CUndoItem>();
  doc.history.current->saved = 1;
  doc.history.current->image = MakeHolder();
  doc.history.RecordChange(kChangeFirst);
  doc.RefreshModified();
}

// One edit the way every command performs it.
void Edit(CKelvoDoc& doc, int x) {
  doc.history.current->frames.push_back(BlurFrame{Rectangle, x, 0, 4, 4});
  doc.history.RecordChange(kChangeEdit);
  doc.RefreshModified();
}

TEST(History, NewItemHasTheDocumentedFirstValues) {
  const CUndoItem item;
  EXPECT_EQ(item.saved, 0);
  EXPECT_FALSE(item.image);
  EXPECT_TRUE(item.frames.empty());
  EXPECT_EQ(item.extent, (ImageRect{0, 0, 0, 0}));
  EXPECT_EQ(item.blurLevel, 0);
  EXPECT_EQ(item.newFrameKind, Rectangle);
  EXPECT_EQ(item.blurInside, 1);
  EXPECT_EQ(item.changeKind, 5);
  EXPECT_EQ(item.scrollX, 0);
  EXPECT_EQ(item.scrollY, 0);
}

TEST(History, EntriesShareThePictureAndOwnTheirFrames) {
  CKelvoDoc doc;
  LoadLikeOpen(doc);
  Edit(doc, 1);
  ASSERT_EQ(doc.history.entries.size(), 2u);
  EXPECT_EQ(doc.history.entries[0]->image, doc.history.entries[1]->image);
  EXPECT_EQ(doc.history.current->image, doc.history.entries[1]->image);
  // Editing the current state never reaches the recorded entry.
  doc.history.current->frames.clear();
  EXPECT_EQ(doc.history.entries[1]->frames.size(), 1u);
  // Undo gives a fresh copy, not the entry itself.
  doc.Undo();
  EXPECT_NE(doc.history.current.get(), doc.history.entries[0].get());
  doc.history.current->frames.push_back(BlurFrame{});
  EXPECT_TRUE(doc.history.entries[0]->frames.empty());
}

TEST(History, SavedMarkFollowsUndoRedoAndMarkSaved) {
  CKelvoDoc doc;
  LoadLikeOpen(doc);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.history.entries[0]->saved, 1);

  Edit(doc, 1);
  EXPECT_TRUE(doc.IsModified());
  doc.Undo();
  EXPECT_FALSE(doc.IsModified());
  doc.Redo();
  EXPECT_TRUE(doc.IsModified());

  Edit(doc, 2);  // entry 2
  doc.history.MarkSaved();
  doc.RefreshModified();
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.history.entries[0]->saved, 0);
  EXPECT_EQ(doc.history.entries[2]->saved, 1);
  doc.Undo();
  EXPECT_TRUE(doc.IsModified());
  doc.Redo();
  EXPECT_FALSE(doc.IsModified());
}

TEST(History, RecordingCutsOffTheRedoTailWithItsSavedEntry) {
  CKelvoDoc doc;
  LoadLikeOpen(doc);
  Edit(doc, 1);
  Edit(doc, 2);
  doc.history.MarkSaved();  // entry 2 is the saved one
  doc.Undo();
  doc.Undo();
  EXPECT_TRUE(doc.IsModified());
  Edit(doc, 3);
  EXPECT_EQ(doc.history.entries.size(), 2u);
  EXPECT_EQ(doc.history.index, 1);
  EXPECT_FALSE(doc.history.CanRedo());
  for (const auto& entry : doc.history.entries) EXPECT_EQ(entry->saved, 0);
  EXPECT_TRUE(doc.IsModified());
  // The loaded state lost its mark when the save moved it.
  doc.Undo();
  EXPECT_TRUE(doc.IsModified());
}

TEST(History, CapKeepsAThousandEntriesAndDropsTheOldest) {
  CKelvoDoc doc;
  LoadLikeOpen(doc);
  for (int i = 1; i <= 999; ++i) Edit(doc, i);
  ASSERT_EQ(doc.history.entries.size(), 1000u);
  EXPECT_EQ(doc.history.index, 999);
  // Every step back to the loaded state is still there.
  int undos = 0;
  while (doc.history.CanUndo()) {
    doc.Undo();
    ++undos;
  }
  EXPECT_EQ(undos, 999);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_TRUE(doc.history.current->frames.empty());

  while (doc.history.CanRedo()) doc.Redo();
  Edit(doc, 1000);  // the 1001st entry pushes the loaded state out
  EXPECT_EQ(doc.history.entries.size(), 1000u);
  EXPECT_EQ(doc.history.index, 999);
  undos = 0;
  while (doc.history.CanUndo()) {
    doc.Undo();
    ++undos;
  }
  EXPECT_EQ(undos, 999);
  EXPECT_EQ(doc.history.current->frames.size(), 1u);  // not the loaded state
  EXPECT_TRUE(doc.IsModified());
}

TEST(History, UndoAndRedoAtTheEndsDoNothing) {
  CKelvoDoc doc;
  EXPECT_FALSE(doc.history.CanUndo());
  EXPECT_FALSE(doc.history.CanRedo());
  doc.Undo();
  doc.Redo();
  EXPECT_EQ(doc.history.index, -1);
  doc.history.RecordChange(kChangeEdit);  // no current state: nothing
  EXPECT_TRUE(doc.history.entries.empty());

  LoadLikeOpen(doc);
  doc.Undo();
  doc.Redo();
  EXPECT_EQ(doc.history.index, 0);
}

class AppHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<CKelvoApp>(QStringList{"velmora"});
    ASSERT_TRUE(app->InitInstance());
  }
  void TearDown() override {
    app->Document()->SetModifiedFlag(false);
    app->ExitInstance();
    app.reset();
  }
  std::unique_ptr<CKelvoApp> app;
};

TEST_F(AppHistory, RecordingStoresTheViewPositionInTheEntry) {
  CKelvoDoc* doc = app->Document();
  ASSERT_TRUE(doc->ReplaceImage(MakeHolder(40, 30)));
  CKelvoView* view = app->View();
  view->zoom = 250.0f;
  view->scrollX = 17;
  view->scrollY = 23;
  doc->history.RecordChange(kChangeEdit);
  const CUndoItem& entry = *doc->history.entries.back();
  EXPECT_FLOAT_EQ(entry.zoom, 250.0f);
  EXPECT_EQ(entry.scrollX, 17);
  EXPECT_EQ(entry.scrollY, 23);
  // The current state carries the same values.
  EXPECT_EQ(doc->history.current->scrollX, 17);

  // A non-zero wParam is not the message: the item stays untouched.
  CUndoItem other;
  view->SendMessage(ids::WM_STORE_VIEW_POS, 1, reinterpret_cast<intptr_t>(&other));
  EXPECT_EQ(other.scrollX, 0);
}

TEST_F(AppHistory, ReplacedPictureIsAModifiedUntitledDocumentWithOneEntry) {
  CKelvoDoc* doc = app->Document();
  EXPECT_EQ(app->MainFrame()->windowTitle(), QString::fromUtf8("無題 - Velmora"));
  ASSERT_TRUE(doc->ReplaceImage(MakeHolder()));
  EXPECT_EQ(doc->history.entries.size(), 1u);
  EXPECT_EQ(doc->history.index, 0);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_FALSE(doc->history.CanUndo());
  EXPECT_FALSE(doc->history.CanRedo());
  EXPECT_TRUE(doc->GetPathName().isEmpty());
  EXPECT_EQ(app->MainFrame()->windowTitle(), QString::fromUtf8("無題 * - Velmora"));
  // The first entry holds level 20 whatever the tool settings say.
  EXPECT_EQ(doc->history.entries[0]->blurLevel, 20);
}

TEST_F(AppHistory, NewDocumentAfterAnsweringNoEmptiesEverything) {
  CKelvoDoc* doc = app->Document();
  ASSERT_TRUE(doc->ReplaceImage(MakeHolder()));
  const auto log = testing_support::RunWithDialogs([&] { app->OnFileNew(); }, {"No"});
  ASSERT_EQ(log.messages.size(), 1);
  EXPECT_EQ(log.messages[0], QString::fromUtf8("無題への変更をファイルに保存しますか？"));
  EXPECT_FALSE(doc->history.current);
  EXPECT_EQ(doc->history.index, -1);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(app->MainFrame()->windowTitle(), QString::fromUtf8("無題 - Velmora"));
}

}  // namespace
