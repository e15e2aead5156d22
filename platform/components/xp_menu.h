// TXPMenu: the menu skin. Created on a form, it draws that form's menus (menu bar and pop-up
// menus: Tahoma 8 pt, button-face background and icon column IconWidth() wide, selection
// filled and framed in the highlight colour) and makes its tool bars flat. With AutoDetect
// it applies itself again when menus or tool bars are added later.
//   XPMenu1 = new TXPMenu(this, "XPMenu1");   // the settings of the main window by default
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "vcl/object.h"

class QStyle;

namespace vcl {
class TForm;
}

class TXPMenu : public QObject, public vcl::TObject {
  Q_OBJECT
 public:
  explicit TXPMenu(vcl::TForm* owner, const std::string& name = {});
  ~TXPMenu() override;

  bool Active() const { return active_; }
  void SetActive(bool on);
  bool AutoDetect() const { return autoDetect_; }
  void SetAutoDetect(bool on) { autoDetect_ = on; }
  bool OverrideOwnerDraw() const { return overrideOwnerDraw_; }
  void SetOverrideOwnerDraw(bool on) { overrideOwnerDraw_ = on; }
  bool DrawSelect() const { return drawSelect_; }
  void SetDrawSelect(bool on) {
    drawSelect_ = on;
    Apply();
  }
  bool Gradient() const { return false; }
  bool FlatMenu() const { return false; }
  bool UseSystemColors() const { return true; }
  int IconWidth() const { return iconWidth_; }
  void SetIconWidth(int w) {
    iconWidth_ = w;
    Apply();
  }
  QFont Font() const { return font_; }
  void SetFont(const QFont& f) {
    font_ = f;
    Apply();
  }

  // The colours the skin draws with (system colours of the current palette).
  QColor MenuColor() const;
  QColor IconBackColor() const;
  QColor MenuBarColor() const;
  QColor SelectColor() const;
  QColor SelectBorderColor() const;
  QColor SelectFontColor() const;
  QColor FontColor() const;
  QColor DisabledColor() const;
  QColor SeparatorColor() const;
  QColor CheckedColor() const;

  // Applies the skin to every menu and tool bar of the form now.
  void Apply();
  QStyle* Style() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ApplyTo(QWidget* w);

  vcl::TForm* form_;
  bool active_ = true;
  bool autoDetect_ = true;
  bool overrideOwnerDraw_ = true;
  bool drawSelect_ = true;
  int iconWidth_ = 24;
  QFont font_;
  std::unique_ptr<QStyle> style_;
  std::vector<QPointer<QWidget>> applied_;
  bool applyPending_ = false;
};
