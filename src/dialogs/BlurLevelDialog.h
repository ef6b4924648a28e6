#pragma once
#include <QDialog>
#include <QImage>
#include <QPainterPath>
#include <cstdint>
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

  // What the preview shows of the picture, for the style that hides it.
  struct Preview {
    QImage picture;       // at most the preview's size; null without a picture
    double scale = 1.0;   // preview pixels per picture pixel (1: a piece at 1:1)
    QPointF gridOrigin;   // where the picture's top-left corner lies, in preview pixels
    bool masked = false;  // only `hidden` is hidden; otherwise all of the piece
    QPainterPath hidden;  // the hidden area, in preview pixels
    uint32_t fillColor = 0xFF000000;
  };
  using PreviewSource = std::function<Preview(int width, int height)>;

  CBlurLevelDialog(int initialLevel, SampleSource sampleSource, QWidget* parent = nullptr);
  // The dialog for a hiding style (HideStyle): its title and label say what
  // the level means for it, and the preview hides the way the style does,
  // at the scale the piece is shown at.
  CBlurLevelDialog(int initialLevel, int style, PreviewSource previewSource, QWidget* parent = nullptr);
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
  PreviewSource previewSource;  // used instead of sampleSource when set
  int style = 0;               // the HideStyle previewed
  CSliderSet sliderSet;        // over the controls 1008 to 1011
  QImage sample;               // the piece of picture shown; null without a picture
  Preview previewInfo;         // what previewSource gave (its picture is `sample`)
  QImage previewBitmap;        // drawing buffer the size of the preview, in device pixels

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnDestroy();
  // Draws the preview control (the owner-drawn item 1006).
  void OnDrawPreview(QWidget* preview);
  // The sample hidden at `level` the style's way; made again only when the level moved.
  const QImage& BlurredSample();
  void NameTheLevel();

  QImage m_blurredSample;
  int m_blurredLevel = -1;
};
