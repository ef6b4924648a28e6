#pragma once
#include <QMainWindow>

class CDocument;
class CView;
class CCommandManager;

// The frame window: hosts the view, owns the commands, and builds its title
// from the active document.
class CFrameWnd : public QMainWindow {
  Q_OBJECT
 public:
  explicit CFrameWnd(QWidget* parent = nullptr);
  ~CFrameWnd() override;

  // Rebuilds the window title: "<document title>[ *] - <frame title>".
  virtual void OnUpdateFrameTitle(bool addToTitle);

  CView* GetActiveView() const { return m_pActiveView; }
  void SetActiveView(CView* view);
  CDocument* GetActiveDocument() const;

  // The frame's own title (the application's name).
  const QString& GetFrameTitle() const { return m_strTitle; }
  void SetFrameTitle(const QString& t) { m_strTitle = t; }

  CCommandManager* Commands() const { return m_commands; }

  // How many times the window text was actually changed (it is set only
  // when it differs).
  int TitleChanges() const { return m_titleChanges; }

 protected:
  void closeEvent(QCloseEvent* event) override;

  QString m_strTitle;
  CView* m_pActiveView = nullptr;
  CCommandManager* m_commands;
  int m_titleChanges = 0;
};
