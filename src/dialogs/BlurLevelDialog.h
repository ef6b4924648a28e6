#pragma once
#include <QDialog>
#include <QImage>
#include <functional>

#include "dialogs/SliderSet.h"

// The blur level dialog over template 313: the level on a slider set (a
// trackbar, an edit box with its spin control, a "0" button; 0 to 80) and a
// preview of a piece of the picture blurred at that level, one picture
// pixel per screen pixel, on the button-face colour.
//
// Shown modally (DoModal), it returns IDOK (1) or IDCANCEL (2); after IDOK
// the chosen level is `level`.
class CBlurLevelDialog : public QDialog, public CMessageTarget {
  Q_OBJECT
 public:
  // Supplies the preview's piece of picture, at most width × height device
  // pixels; a null image when there is no picture.
  using SampleSource = std::function<QImage(int width, int height)>;

  CBlurLevelDialog(int initialLevel, SampleSource sampleSource, QWidget* parent = nullptr);
  ~CBlurLevelDialog() override;

  int DoModal();

  // Runs as the dialog's window comes up: the set starts at initialLevel and
  // the sample is taken, once per showing.
  bool OnInitDialog();
  // A notification of one of the dialog's controls; the slider set sees it first.
  bool OnCmdMsg(int id, int code, void* extra);
  // WM_SLIDERSET_CHANGED from the set: the level follows and the preview redraws at once.
  intptr_t SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

  void setVisible(bool visible) override;

  int initialLevel;            // the level given at construction
  int level;                   // the level being chosen and previewed; the result
  SampleSource sampleSource;
  CSliderSet sliderSet;        // over the controls 1008 to 1011
  QImage sample;               // the piece of picture shown; null without a picture
  QImage previewBitmap;        // drawing buffer the size of the preview, in device pixels

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnDestroy();
  // Draws the preview control (the owner-drawn item 1006).
  void OnDrawPreview(QWidget* preview);
  // The sample blurred at `level`; made again only when the level moved.
  const QImage& BlurredSample();

  QImage m_blurredSample;
  int m_blurredLevel = -1;
};
