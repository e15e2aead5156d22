/*
 * Keeps a tree of menu items and mirrors it in Qt actions and menus. A root without an action
 * stands at the top; its children are titles on the menu bar, and deeper items sit in drop-downs.
 * Setters store the new value and push the item's whole state to its action through UpdateAction,
 * which also descends to the children. A user's pick travels from the action's triggered signal to
 * OnClick. An item attaches itself to its parent while it is constructed, so parents come first.
 */
#include "vcl/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "vcl/control.h"
#include "vcl/form.h"
#include "vcl/guard.h"
#include "vcl/image_list.h"

namespace vcl {

// ---- TMenuItem -----------------------------------------------------------------------

TMenuItem::TMenuItem(TMainMenu* rootOf) : QObject(rootOf), menu_(rootOf) {}

TMenuItem::TMenuItem(TMenuItem* parent, const std::string& name)
    : QObject(parent), parent_(parent), menu_(parent ? parent->menu_ : nullptr) {
  if (!name.empty()) setObjectName(ToQ(name));
  action_ = new QAction(this);
  action_->setObjectName(objectName());
  connect(action_, &QAction::triggered, this, [this] { FireGuarded(OnClick, this); });
  UpdateAction();
  if (!parent_) return;
  parent_->items_.push_back(this);
  // A parent that has no parent itself is taken for the root, so the new item is a title.
  if (!parent_->parent_) {
    // A top-level item: a title on the menu bar.
    if (menu_ && menu_->MenuBar()) menu_->MenuBar()->addAction(action_);
  } else {
    // A nested item turns into a submenu when its first child arrives.
    if (!parent_->subMenu_) {
      QWidget* owner = (menu_ && menu_->MenuBar()) ? static_cast<QWidget*>(menu_->MenuBar()) : nullptr;
      parent_->subMenu_ = new QMenu(owner);
      parent_->subMenu_->setObjectName(parent_->objectName() + QStringLiteral("_menu"));
      parent_->action_->setMenu(parent_->subMenu_);
    }
    parent_->subMenu_->addAction(action_);
  }
  if (!parent_->parent_ && !subMenu_ && menu_ && menu_->MenuBar()) {
    // A title gets its drop-down at once, so that it opens even before it has items.
    subMenu_ = new QMenu(menu_->MenuBar());
    subMenu_->setObjectName(objectName() + QStringLiteral("_menu"));
    action_->setMenu(subMenu_);
  }
}

TMenuItem::~TMenuItem() {
  // The loop walks a copy and clears parent_ first, so a child's destructor does not erase from
  // this item's list.
  const std::vector<TMenuItem*> kids = items_;
  items_.clear();
  for (TMenuItem* k : kids) {
    k->parent_ = nullptr;
    delete k;
  }
  if (parent_) {
    auto& v = parent_->items_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  // The QPointer is null if the menu bar already took the menu down with it, and deleting null
  // does nothing.
  delete subMenu_.data();
}

std::string TMenuItem::Name() const { return FromQ(objectName()); }

void TMenuItem::SetCaption(const std::string& c) {
  caption_ = c;
  UpdateAction();
}

void TMenuItem::SetVisible(bool v) {
  visible_ = v;
  UpdateAction();
}

void TMenuItem::SetEnabled(bool v) {
  enabled_ = v;
  UpdateAction();
}

void TMenuItem::SetChecked(bool v) {
  checked_ = v;
  UpdateAction();
}

void TMenuItem::SetImageIndex(int i) {
  imageIndex_ = i;
  UpdateAction();
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

TMainMenu* TMenuItem::Menu() const { return menu_; }

// Goes past the action, so visible_ and enabled_ are not consulted.
void TMenuItem::Click() { Fire(OnClick, this); }

void TMenuItem::UpdateAction() {
  // The root stops here and does not reach its children, which is why TMainMenu::Changed calls
  // them one by one.
  if (!action_) return;
  action_->setSeparator(IsLine());
  action_->setText(IsLine() ? QString() : ToQ(caption_));
  action_->setVisible(visible_);
  action_->setEnabled(enabled_);
  action_->setCheckable(checked_);
  action_->setChecked(checked_);
  QIcon icon;
  if (menu_ && menu_->Images() && imageIndex_ >= 0) icon = menu_->Images()->Icon(imageIndex_);
  action_->setIcon(icon);
  for (TMenuItem* k : items_) k->UpdateAction();
}

void TMenuItem::Rebuild() { UpdateAction(); }

// ---- TMainMenu -----------------------------------------------------------------------

TMainMenu::TMainMenu(TForm* owner, const std::string& name) : QObject(owner) {
  if (!name.empty()) setObjectName(ToQ(name));
  bar_ = new QMenuBar(owner);  // owned by the form's widget tree
  bar_->setObjectName(objectName().isEmpty() ? QStringLiteral("menubar") : objectName());
  bar_->setNativeMenuBar(false);
  root_ = new TMenuItem(this);
  // A form that already has a menu keeps it; the later one still builds its own bar.
  if (owner && !owner->Menu()) owner->SetMenu(this);
}

TMainMenu::~TMainMenu() { delete root_; }

void TMainMenu::SetImages(TImageList* images) {
  images_ = images;
  Changed();
}

void TMainMenu::Changed() {
  if (root_)
    for (int i = 0; i < root_->Count(); ++i) root_->Items(i)->UpdateAction();
}

}  // namespace vcl
