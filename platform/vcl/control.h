// TControl: what every vcl control has besides its Qt widget. Each control class derives
// from a Qt widget and from TControl, e.g. `class TCheckBox : public QCheckBox, public TControl`.
//   auto* b = new vcl::TButton(this, "Button1");   // parent: a form, group box or tool bar
//   b->SetBounds(8, 24, 113, 25); b->SetCaption("Кадр назад"); b->SetTabOrder(0);
// Places are in the parent's client coordinates. Name is the Qt objectName and the
// accessible name when the control has no caption.
#pragma once

#include <QFont>
#include <QWidget>
#include <string>

#include "vcl/object.h"

namespace vcl {

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl : public TObject {
 public:
  ~TControl() override = default;

  virtual QWidget* Widget() = 0;
  virtual const QWidget* Widget() const = 0;

  std::string Name() const;
  void SetName(const std::string& name);

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  virtual void SetBounds(int left, int top, int width, int height);

  bool Visible() const;  // the control's own Visible property, whatever its parent shows
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const;
  void SetEnabled(bool v);

  // Caption (buttons, labels, groups) or Text (edits). Empty by default.
  virtual std::string Caption() const { return {}; }
  virtual void SetCaption(const std::string&) {}

  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order);
  bool TabStop() const;
  void SetTabStop(bool on);

  bool FontBold() const;
  void SetFontBold(bool bold);
  void SetFont(const QFont& f);
  std::string Hint() const;
  void SetHint(const std::string& hint);

  TAlign Align() const;
  virtual void SetAlign(TAlign a);

  // Gives the control the keyboard focus (its form must be visible).
  void SetFocus();
  bool Focused() const;
  bool CanFocus() const;

 protected:
  // Subclasses call this at the end of their constructor.
  void InitControl(const std::string& name);
  // Accessible name = caption, or the designer name when there is none.
  void UpdateAccessibleName();

 private:
  int tabOrder_ = -1;
};

// Keeps w aligned in its parent (alTop: along the top edge at full width; alClient: fills
// what the aligned edges leave). Works for any widget, vcl control or not.
void SetAlign(QWidget* w, TAlign align);
TAlign GetAlign(const QWidget* w);
// Lays out the aligned children of parent now.
void RealignChildren(QWidget* parent);

// Re-chains the Qt tab order of parent's children by their TabOrder.
void ApplyTabOrder(QWidget* parent);

// UTF-8 std::string <-> QString.
QString ToQ(const std::string& s);
std::string FromQ(const QString& s);

}  // namespace vcl
