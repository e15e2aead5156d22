// TMainMenu / TMenuItem. A main menu created with a form as owner becomes that form's menu
// bar (above the client area). Items nest; Caption "-" is a separator; a hidden item stays
// hidden until code sets Visible; OnClick runs guarded when the user picks the item.
//   MainMenu1 = new vcl::TMainMenu(this, "MainMenu1"); MainMenu1->SetImages(ImageList1);
//   N1 = new vcl::TMenuItem(MainMenu1->Items(), "N1"); N1->SetCaption("Файл");
//   N2 = new vcl::TMenuItem(N1, "N2"); N2->SetCaption("Открыть файл"); N2->SetImageIndex(7);
//   N2->OnClick = [this](vcl::TObject* s) { N2Click(s); };
//   URL1->SetVisible(false);
#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "vcl/object.h"

namespace vcl {

class TForm;
class TImageList;
class TMainMenu;

class TMenuItem : public QObject, public TObject {
  Q_OBJECT
 public:
  // parent: the menu's root (TMainMenu::Items()) or another item.
  explicit TMenuItem(TMenuItem* parent, const std::string& name = {});
  ~TMenuItem() override;

  std::string Name() const;
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& c);
  bool IsLine() const { return caption_ == "-"; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i);

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const;
  TMenuItem* Parent() const { return parent_; }
  TMainMenu* Menu() const;

  void Click();  // from code: OnClick unguarded
  TNotifyEvent OnClick;

  // The Qt objects that show this item (for the menu skin and tests).
  QAction* Action() const { return action_; }
  QMenu* SubMenu() const { return subMenu_; }

 private:
  friend class TMainMenu;
  explicit TMenuItem(TMainMenu* rootOf);
  void Rebuild();
  void AttachTo(QWidget* container);  // a QMenu or QMenuBar
  void UpdateAction();

  TMenuItem* parent_ = nullptr;
  TMainMenu* menu_ = nullptr;
  std::vector<TMenuItem*> items_;
  std::string caption_;
  bool visible_ = true;
  bool enabled_ = true;
  bool checked_ = false;
  int imageIndex_ = -1;
  QAction* action_ = nullptr;
  QPointer<QMenu> subMenu_;
};

class TMainMenu : public QObject, public TObject {
  Q_OBJECT
 public:
  // owner: the form whose menu bar it becomes (when it has none yet).
  explicit TMainMenu(TForm* owner, const std::string& name = {});
  ~TMainMenu() override;

  TMenuItem* Items() const { return root_; }
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* images);
  QMenuBar* MenuBar() const { return bar_; }

  // For TMenuItem.
  void Changed();

 private:
  TMenuItem* root_ = nullptr;
  TImageList* images_ = nullptr;
  QPointer<QMenuBar> bar_;
};

}  // namespace vcl
