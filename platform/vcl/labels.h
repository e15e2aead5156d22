// Texts. TLabel: caption, AutoSize (default on) to its text, optional WordWrap.
// TStaticText: AutoSize (default on) sizes it to its text on one line; with AutoSize off it
// keeps its designed size and wraps words.
//   lblCur = new vcl::TStaticText(this, "lblCur"); lblCur->SetLeft(8); lblCur->SetTop(80);
//   lblCur->SetFontBold(true); lblCur->SetCaption("12 / 250");
// The accessible name is the caption (the designer name while it is empty).
#pragma once

#include <QLabel>

#include "vcl/control.h"

namespace vcl {

class TLabel : public QLabel, public TControl {
  Q_OBJECT
 public:
  explicit TLabel(QWidget* parent, const std::string& name = {});

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& c) override;
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  bool WordWrap() const { return wordWrap(); }
  void SetWordWrap(bool on);
  void SetBounds(int left, int top, int width, int height) override;

 protected:
  void changeEvent(QEvent* e) override;
  virtual void FitToText();

  std::string caption_;
  bool autoSize_ = true;
};

class TStaticText : public TLabel {
  Q_OBJECT
 public:
  explicit TStaticText(QWidget* parent, const std::string& name = {});

  void SetAutoSize(bool on);  // off: fixed size, words wrap
};

}  // namespace vcl
