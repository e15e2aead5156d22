/*
 * Places tool buttons side by side in a bar and draws them with icons, optional captions and
 * separators. Buttons register with the bar in their constructor and leave in their destructor;
 * the bar keeps plain pointers and cuts the link back if it is destroyed first. Changes to size,
 * style, alignment or position end in Relayout, which sets the buttons' geometry and may adjust
 * the bar's height. Changes to caption, image or flatness go through UpdateLook, where a button
 * reads the shared settings from its bar.
 */
#include "vcl/tool_bar.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <algorithm>

#include "vcl/accessible.h"
#include "vcl/form.h"
#include "vcl/guard.h"
#include "vcl/image_list.h"

namespace vcl {

namespace {
constexpr int kEdge = 2;  // the bar's edge above and below the buttons
}

TToolBar::TToolBar(QWidget* parent, const std::string& name) : QWidget(ClientParent(parent)) {
  setAutoFillBackground(true);
  setFocusPolicy(Qt::NoFocus);
  InitControl(name);
}

TToolBar::~TToolBar() {
  // The buttons go after this part of the bar (with its QWidget); they must not call back.
  for (TToolButton* b : buttons_) b->bar_ = nullptr;
  buttons_.clear();
}

void TToolBar::SetButtonSize(int width, int height) {
  buttonWidth_ = width;
  buttonHeight_ = height;
  Relayout();
}

void TToolBar::SetShowCaptions(bool on) {
  showCaptions_ = on;
  for (TToolButton* b : buttons_) b->UpdateLook();
  Relayout();
}

void TToolBar::SetFlat(bool on) {
  flat_ = on;
  for (TToolButton* b : buttons_) b->UpdateLook();
}

void TToolBar::SetImages(TImageList* images) {
  images_ = images;
  for (TToolButton* b : buttons_) b->UpdateLook();
}

void TToolBar::SetAutoSize(bool on) {
  autoSize_ = on;
  Relayout();
}

// Automatic height applies only under alTop, so a new alignment may change the bar's size.
void TToolBar::SetAlign(TAlign a) {
  TControl::SetAlign(a);
  Relayout();
}

TToolButton* TToolBar::Button(int index) const {
  if (index < 0 || index >= ButtonCount()) return nullptr;
  return buttons_[static_cast<size_t>(index)];
}

void TToolBar::AddButton(TToolButton* b) {
  buttons_.push_back(b);
  Relayout();
}

void TToolBar::RemoveButton(TToolButton* b) {
  // Erased before the layout, so that Relayout does not touch the button being destroyed.
  buttons_.erase(std::remove(buttons_.begin(), buttons_.end(), b), buttons_.end());
  Relayout();
}

void TToolBar::Relayout() {
  // The resize() below can come back here through resizeEvent; the flag ends that recursion.
  if (laying_) return;
  laying_ = true;
  // Buttons stand in the order of their designed Left, then of creation.
  std::vector<TToolButton*> order = buttons_;
  std::stable_sort(order.begin(), order.end(), [](const TToolButton* a, const TToolButton* b) {
    // A negative Left sorts last: 46, -1 and 0 give the order 0, 46, -1.
    const int la = a->DesignLeft() < 0 ? INT32_MAX : a->DesignLeft();
    const int lb = b->DesignLeft() < 0 ? INT32_MAX : b->DesignLeft();
    return la < lb;
  });
  int x = 0;
  for (TToolButton* b : order) {
    // isHidden() is also true for a button not shown yet; the attribute tells that apart from an
    // explicit hide, and only the latter gives up its place.
    if (b->isHidden() && b->testAttribute(Qt::WA_WState_ExplicitShowHide)) continue;
    const bool sep = b->Style() == tbsSeparator || b->Style() == tbsDivider;
    const int w = sep ? b->SeparatorWidth() : buttonWidth_;
    b->setGeometry(x, kEdge, w, buttonHeight_);
    x += w;
  }
  // A button height of 22 makes the bar 26 high. The parent's children are realigned only when the
  // height really changes.
  if (autoSize_ && GetAlign(this) == alTop && height() != buttonHeight_ + 2 * kEdge) {
    resize(width(), buttonHeight_ + 2 * kEdge);
    if (parentWidget()) RealignChildren(parentWidget());
  }
  laying_ = false;
}

void TToolBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
}

void TToolBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Relayout();
}

// ---- TToolButton ---------------------------------------------------------------------

TToolButton::TToolButton(TToolBar* parent, const std::string& name) : QToolButton(parent), bar_(parent) {
  InstallAccessibleFactory();
  setFocusPolicy(Qt::NoFocus);
  setIconSize(QSize(16, 16));
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (style_ != tbsSeparator && style_ != tbsDivider) FireGuarded(OnClick, this);
  });
  InitControl(name);
  UpdateLook();
  if (bar_) bar_->AddButton(this);
}

TToolButton::~TToolButton() {
  // bar_ is null here when the bar went first.
  if (bar_) bar_->RemoveButton(this);
}

void TToolButton::SetCaption(const std::string& c) {
  caption_ = c;
  UpdateLook();
  UpdateAccessibleName();
}

void TToolButton::SetImageIndex(int i) {
  imageIndex_ = i;
  UpdateLook();
}

void TToolButton::SetStyle(TToolButtonStyle s) {
  const bool wasSep = style_ == tbsSeparator || style_ == tbsDivider;
  style_ = s;
  setCheckable(s == tbsCheck);
  const bool sep = s == tbsSeparator || s == tbsDivider;
  setAttribute(Qt::WA_TransparentForMouseEvents, sep);
  // A separator is no button to a screen reader: the factory gives it another interface.
  if (sep != wasSep) ResetAccessibleInterface(this);
  UpdateLook();
  if (bar_) bar_->Relayout();
}

void TToolButton::SetBounds(int left, int top, int width, int height) {
  // The bar places its buttons; Left orders them and a separator keeps its width.
  designLeft_ = left;
  // The width counts only if the style is already a separator or divider, so SetStyle must come
  // before SetBounds.
  if (style_ == tbsSeparator || style_ == tbsDivider) sepWidth_ = width;
  (void)top;
  (void)height;
  if (bar_) bar_->Relayout();
}

void TToolButton::Click() {
  // Calls the handler without a Qt click, so a tbsCheck button keeps its checked state.
  if (style_ != tbsSeparator && style_ != tbsDivider) Fire(OnClick, this);
}

void TToolButton::UpdateLook() {
  const bool sep = style_ == tbsSeparator || style_ == tbsDivider;
  setAutoRaise(!bar_ || bar_->Flat());
  // caption_ and imageIndex_ stay stored and show again once the style is a button's.
  if (sep) {
    setText(QString());
    setIcon(QIcon());
    return;
  }
  setText(ToQ(caption_));
  QIcon icon;
  if (bar_ && bar_->Images()) icon = bar_->Images()->Icon(imageIndex_);
  setIcon(icon);
  setToolButtonStyle(bar_ && bar_->ShowCaptions() ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
}

void TToolButton::paintEvent(QPaintEvent* e) {
  if (style_ != tbsSeparator && style_ != tbsDivider) {
    QToolButton::paintEvent(e);
    return;
  }
  QPainter p(this);
  // A groove two pixels wide: at width 8 the dark line is at 3 and the light one at 4.
  const int x = width() / 2 - 1;
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(x, 0, x, height() - 1);
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(x + 1, 0, x + 1, height() - 1);
}

}  // namespace vcl
