/*
 * Gives controls their common properties on top of a QWidget, and adds docking to a parent's edges
 * and an explicit tab order. The alignment is stored as a property on the widget itself, so plain
 * widgets can be aligned too. One shared event filter on the parents lays aligned children out
 * again when the parent changes; SetBounds and SetVisible ask for the same layout directly.
 */
#include "vcl/control.h"

#include <QEvent>
#include <QVariant>
#include <algorithm>
#include <vector>

#include "vcl/exceptions.h"
#include "vcl/form.h"

namespace vcl {

// The length is passed explicitly, so text with embedded zero bytes is converted whole.
QString ToQ(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string FromQ(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// ---- alignment -----------------------------------------------------------------------

namespace {

constexpr const char* kAlignProperty = "vcl_align";

class AlignFilter : public QObject {
 public:
  static AlignFilter* Instance() {
    static AlignFilter filter;
    return &filter;
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t == QEvent::Resize || t == QEvent::LayoutRequest || t == QEvent::ChildRemoved || t == QEvent::Show) {
      if (auto* w = qobject_cast<QWidget*>(watched)) Realign(w);
    }
    // Only observes: the parent still handles the event itself.
    return false;
  }
  // Docks children in child order, each cutting its strip off the rectangle r that is left. In a
  // 200 by 100 parent, an alTop child 20 high takes rows 0 to 19, an alBottom child 10 high takes
  // 90 to 99, and the client gets 200 by 70 at row 20. The client is placed after the loop, so its
  // position among the children does not matter; with several, the last one found is used.
  static void Realign(QWidget* parent) {
    if (!parent) return;
    QRect r = parent->rect();
    QWidget* client = nullptr;
    for (QObject* o : parent->children()) {
      auto* c = qobject_cast<QWidget*>(o);
      // isVisibleTo ignores whether the parent itself is shown, so the layout also works on a form
      // that is still hidden. Hidden children take no room.
      if (!c || c->isWindow() || !c->isVisibleTo(parent)) continue;
      const auto a = static_cast<TAlign>(c->property(kAlignProperty).toInt());
      switch (a) {
        case alTop:
          c->setGeometry(r.left(), r.top(), r.width(), c->height());
          r.setTop(r.top() + c->height());
          break;
        case alBottom:
          // QRect::bottom() is the last row inside, top + height - 1, hence the + 1; right() below
          // works the same way.
          c->setGeometry(r.left(), r.bottom() + 1 - c->height(), r.width(), c->height());
          r.setBottom(r.bottom() - c->height());
          break;
        case alLeft:
          c->setGeometry(r.left(), r.top(), c->width(), r.height());
          r.setLeft(r.left() + c->width());
          break;
        case alRight:
          c->setGeometry(r.right() + 1 - c->width(), r.top(), c->width(), r.height());
          r.setRight(r.right() - c->width());
          break;
        case alClient:
          client = c;
          break;
        case alNone:
          break;
      }
    }
    // Strips larger than the parent leave a negative size: an alTop child 60 high in a parent 50
    // high gives -10, which becomes 0.
    if (client) client->setGeometry(r.left(), r.top(), std::max(0, r.width()), std::max(0, r.height()));
  }
};

}  // namespace

void SetAlign(QWidget* w, TAlign align) {
  if (!w) return;
  w->setProperty(kAlignProperty, static_cast<int>(align));
  // Without a parent only the property is stored. Otherwise the parent ends up with a single
  // filter, however many of its children are aligned.
  if (QWidget* p = w->parentWidget()) {
    p->removeEventFilter(AlignFilter::Instance());
    p->installEventFilter(AlignFilter::Instance());
    AlignFilter::Realign(p);
  }
}

TAlign GetAlign(const QWidget* w) {
  return w ? static_cast<TAlign>(w->property(kAlignProperty).toInt()) : alNone;
}

void RealignChildren(QWidget* parent) { AlignFilter::Realign(parent); }

// ---- tab order -----------------------------------------------------------------------

void ApplyTabOrder(QWidget* parent) {
  if (!parent) return;
  std::vector<std::pair<int, QWidget*>> order;
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isWindow()) continue;
    // A cast across to the control side of the widget; plain widgets give null and are left out,
    // as are negative tab orders.
    auto* c = dynamic_cast<TControl*>(w);
    if (c && c->TabOrder() >= 0) order.emplace_back(c->TabOrder(), w);
  }
  // Stable, so controls with equal tab orders keep their child order.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Links neighbours from first to last, each pair building on the one before; with fewer than two
  // controls nothing happens.
  for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1].second, order[i].second);
}

// ---- TControl ------------------------------------------------------------------------

void TControl::InitControl(const std::string& name) {
  // Call this from the concrete control's constructor: Widget() and Caption() are virtual and
  // cannot be reached while only TControl is built.
  if (!name.empty()) Widget()->setObjectName(ToQ(name));
  UpdateAccessibleName();
}

void TControl::UpdateAccessibleName() {
  const std::string caption = Caption();
  Widget()->setAccessibleName(ToQ(caption.empty() ? Name() : caption));
}

std::string TControl::Name() const { return FromQ(Widget()->objectName()); }

void TControl::SetName(const std::string& name) {
  Widget()->setObjectName(ToQ(name));
  UpdateAccessibleName();
}

int TControl::Left() const { return Widget()->x(); }
int TControl::Top() const { return Widget()->y(); }
int TControl::Width() const { return Widget()->width(); }
int TControl::Height() const { return Widget()->height(); }
void TControl::SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
void TControl::SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
void TControl::SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
void TControl::SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

void TControl::SetBounds(int left, int top, int width, int height) {
  Widget()->setGeometry(left, top, std::max(0, width), std::max(0, height));
  // For an aligned control the docking has the last word: a first alTop child in a parent 200
  // wide, given (5, 5, 50, 30), ends at (0, 0, 200, 30).
  if (QWidget* p = Widget()->parentWidget(); p && GetAlign(Widget()) != alNone) RealignChildren(p);
  RequestAutoSize(Widget());
}

bool TControl::Visible() const {
  const QWidget* w = Widget();
  const QWidget* p = w->parentWidget();
  // With a parent this tells whether the control would show once the parent does, not whether it
  // is on screen now.
  return p ? w->isVisibleTo(p) : w->isVisible();
}

void TControl::SetVisible(bool v) {
  if (Visible() == v) return;
  Widget()->setVisible(v);
  // Siblings take over the strip of a hidden control or give it back.
  if (QWidget* p = Widget()->parentWidget(); p && GetAlign(Widget()) != alNone) RealignChildren(p);
  RequestAutoSize(Widget());
}

// Also false while a parent is disabled, since Qt passes that state down.
bool TControl::Enabled() const { return Widget()->isEnabled(); }
void TControl::SetEnabled(bool v) { Widget()->setEnabled(v); }

void TControl::SetTabOrder(int order) {
  tabOrder_ = order;
  ApplyTabOrder(Widget()->parentWidget());
}

bool TControl::TabStop() const { return Widget()->focusPolicy() & Qt::TabFocus; }

void TControl::SetTabStop(bool on) {
  Qt::FocusPolicy p = Widget()->focusPolicy();
  Widget()->setFocusPolicy(on ? static_cast<Qt::FocusPolicy>(p | Qt::TabFocus)
                              : static_cast<Qt::FocusPolicy>(p & ~Qt::TabFocus));
}

bool TControl::FontBold() const { return Widget()->font().bold(); }

void TControl::SetFontBold(bool bold) {
  // Only the weight is set here; family and size keep following the parent.
  QFont f;
  f.setBold(bold);
  Widget()->setFont(f);
}

void TControl::SetFont(const QFont& f) { Widget()->setFont(f); }

std::string TControl::Hint() const { return FromQ(Widget()->toolTip()); }
void TControl::SetHint(const std::string& hint) { Widget()->setToolTip(ToQ(hint)); }

TAlign TControl::Align() const { return GetAlign(Widget()); }
// The qualifier is needed because the member hides the free function of the same name.
void TControl::SetAlign(TAlign a) { vcl::SetAlign(Widget(), a); }

void TControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation();
  Widget()->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const { return Widget()->hasFocus(); }

bool TControl::CanFocus() const {
  const QWidget* w = Widget();
  // isVisible needs all parents shown, so SetFocus throws on a form not yet visible. TabStop plays
  // no part here.
  return w->isVisible() && w->isEnabled() && w->window()->isVisible();
}

}  // namespace vcl
