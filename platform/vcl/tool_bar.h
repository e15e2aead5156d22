// TToolBar / TToolButton: a flat tool bar whose buttons stand side by side in the order of
// their Left (creation order among equals), each ButtonWidth x ButtonHeight at top 2;
// separators take their own width. Captions under the icons with ShowCaptions.
//   ToolBar1 = new vcl::TToolBar(this, "ToolBar1"); ToolBar1->SetBounds(0, 0, 409, 40);
//   ToolBar1->SetButtonSize(65, 36); ToolBar1->SetShowCaptions(true);
//   ToolBar1->SetFontBold(true); ToolBar1->SetImages(ImageList1);
//   auto* b = new vcl::TToolButton(ToolBar1, "ToolButton2"); b->SetLeft(0);
//   b->SetCaption("Играть"); b->SetImageIndex(1); b->OnClick = ...;
//   auto* s = new vcl::TToolButton(ToolBar1, "ToolButton6"); s->SetStyle(vcl::tbsSeparator);
//   s->SetWidth(8);
#pragma once

#include <QToolButton>
#include <QWidget>
#include <vector>

#include "vcl/control.h"

namespace vcl {

class TImageList;
class TToolButton;

enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

class TToolBar : public QWidget, public TControl {
  Q_OBJECT
 public:
  explicit TToolBar(QWidget* parent, const std::string& name = {});
  ~TToolBar() override;

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  int ButtonWidth() const { return buttonWidth_; }
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonSize(int width, int height);
  bool ShowCaptions() const { return showCaptions_; }
  void SetShowCaptions(bool on);
  bool Flat() const { return flat_; }
  void SetFlat(bool on);
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* images);
  // On (default) with alTop: the height follows the buttons.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  void SetAlign(TAlign a) override;

  int ButtonCount() const { return static_cast<int>(buttons_.size()); }
  TToolButton* Button(int index) const;

  // For TToolButton.
  void AddButton(TToolButton* b);
  void RemoveButton(TToolButton* b);
  void Relayout();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  int buttonWidth_ = 23;
  int buttonHeight_ = 22;
  bool showCaptions_ = false;
  bool flat_ = true;
  bool autoSize_ = true;
  bool laying_ = false;
  TImageList* images_ = nullptr;
  std::vector<TToolButton*> buttons_;
};

class TToolButton : public QToolButton, public TControl {
  Q_OBJECT
 public:
  explicit TToolButton(TToolBar* parent, const std::string& name = {});
  ~TToolButton() override;

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& c) override;
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i);
  TToolButtonStyle Style() const { return style_; }
  void SetStyle(TToolButtonStyle s);
  void SetBounds(int left, int top, int width, int height) override;

  // The designed Left that orders the buttons (the bar places them).
  int DesignLeft() const { return designLeft_; }
  int SeparatorWidth() const { return sepWidth_; }

  void Click();  // from code: OnClick unguarded
  TNotifyEvent OnClick;

  void UpdateLook();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  friend class TToolBar;
  TToolBar* bar_;
  std::string caption_;
  int imageIndex_ = -1;
  TToolButtonStyle style_ = tbsButton;
  int designLeft_ = -1;
  int sepWidth_ = 8;
};

}  // namespace vcl
