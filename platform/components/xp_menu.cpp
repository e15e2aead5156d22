/*
 * Skins a form's menus, menu bars and tool buttons through one shared style object. XPStyle does
 * the measuring and painting and asks its TXPMenu for colours and sizes at each call, while
 * TXPMenu decides which widgets carry the style. Apply() walks the form and hands widgets to
 * ApplyTo(), which records those it restyles in applied_ so that the style can be taken off again.
 * The event filter notices additions and schedules another Apply() through the event loop.
 */
#include "components/xp_menu.h"

#include <QApplication>
#include <QChildEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <vector>

#include "vcl/fonts.h"
#include "vcl/form.h"
#include "vcl/tool_bar.h"

namespace {

// Draws menus, the menu bar and tool buttons with the skin's colours and sizes.
class XPStyle : public QProxyStyle {
 public:
  // The Fusion style is the base for whatever is not overridden here, and the proxy owns it. skin_
  // is only borrowed: the skin owns this style and so outlives it.
  explicit XPStyle(const TXPMenu* skin)
      : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), skin_(skin) {}

  void drawControl(ControlElement element, const QStyleOption* opt, QPainter* p,
                   const QWidget* w) const override {
    switch (element) {
      case CE_MenuItem:
        // The cast gives null when the option is not a menu item option; the break then leads to
        // the base style's drawing.
        if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
          DrawMenuItem(*mi, p);
          return;
        }
        break;
      case CE_MenuBarItem:
        if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
          DrawMenuBarItem(*mi, p);
          return;
        }
        break;
      case CE_MenuBarEmptyArea:
      case CE_MenuEmptyArea:
        p->fillRect(opt->rect, element == CE_MenuBarEmptyArea ? skin_->MenuBarColor() : skin_->MenuColor());
        return;
      default:
        break;
    }
    QProxyStyle::drawControl(element, opt, p, w);
  }

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                     const QWidget* w) const override {
    switch (pe) {
      case PE_PanelMenu:
      case PE_FrameMenu:
        p->fillRect(opt->rect, skin_->MenuColor());
        p->setPen(opt->palette.color(QPalette::Dark));
        p->drawRect(opt->rect.adjusted(0, 0, -1, -1));
        return;
      case PE_PanelMenuBar:
        p->fillRect(opt->rect, skin_->MenuBarColor());
        return;
      case PE_PanelButtonTool:
        // Flat tool buttons: nothing at rest, a highlight box under the mouse or pressed.
        if (opt->state & (State_MouseOver | State_Sunken | State_On)) {
          QColor fill = skin_->SelectColor();
          // A pressed button gets the stronger tint, 110 of 255; hovered or checked ones get 60.
          // The frame keeps its full opacity, so it stands out although fill and frame share the
          // highlight colour.
          fill.setAlpha((opt->state & State_Sunken) ? 110 : 60);
          p->fillRect(opt->rect.adjusted(0, 0, -1, -1), fill);
          p->setPen(skin_->SelectBorderColor());
          p->drawRect(opt->rect.adjusted(0, 0, -1, -1));
        }
        return;
      default:
        break;
    }
    QProxyStyle::drawPrimitive(pe, opt, p, w);
  }

  // Measures a menu item to match what DrawMenuItem() paints, so the two must change together.
  // With the default icon column of 24, a text 60 px wide needs 24 + 8 + 60 + 24 = 116; a shortcut
  // of 40 px after the tab adds 40 + 16, making 172. A font height of 13 gives a row of 21, and
  // the row is never lower than 20.
  QSize sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& size,
                         const QWidget* w) const override {
    if (ct == CT_MenuItem) {
      if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
        if (mi->menuItemType == QStyleOptionMenuItem::Separator) return {size.width(), 5};
        const QFontMetrics fm(mi->font);
        const QString text = mi->text;
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        int width =
            skin_->IconWidth() + 8 + fm.horizontalAdvance(text.left(tab < 0 ? text.size() : tab)) + 24;
        if (tab >= 0) width += fm.horizontalAdvance(text.mid(tab + 1)) + 16;
        return {width, std::max(fm.height() + 8, 20)};
      }
    }
    return QProxyStyle::sizeFromContents(ct, opt, size, w);
  }

  int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
    switch (m) {
      case PM_MenuPanelWidth:
        return 1;
      case PM_MenuHMargin:
      case PM_MenuVMargin:
        return 1;
      case PM_MenuBarPanelWidth:
      case PM_MenuBarVMargin:
        return 0;
      case PM_SmallIconSize:
        return 16;
      default:
        break;
    }
    return QProxyStyle::pixelMetric(m, opt, w);
  }

 private:
  // Paints in layers: background, icon column, selection, icon or check mark, then text and arrow.
  // The selection covers the icon column too, so it has to come after that column and before the
  // icon.
  void DrawMenuItem(const QStyleOptionMenuItem& mi, QPainter* p) const {
    const QRect r = mi.rect;
    const int iw = skin_->IconWidth();
    p->fillRect(r, skin_->MenuColor());
    p->fillRect(QRect(r.left(), r.top(), iw, r.height()), skin_->IconBackColor());
    if (mi.menuItemType == QStyleOptionMenuItem::Separator) {
      // In the 5 px row that sizeFromContents() gives a separator, the centre is row 2, so the
      // dark line falls on row 2 and the second line on row 3. Both start 4 px after the icon
      // column.
      const int y = r.center().y();
      p->setPen(mi.palette.color(QPalette::Dark));
      p->drawLine(r.left() + iw + 4, y, r.right() - 2, y);
      p->setPen(skin_->SeparatorColor());
      p->drawLine(r.left() + iw + 4, y + 1, r.right() - 2, y + 1);
      return;
    }
    const bool enabled = mi.state & State_Enabled;
    // Disabled items never show a selection, and with DrawSelect off no item does; the text colour
    // below follows the same flag.
    const bool selected = (mi.state & State_Selected) && enabled && skin_->DrawSelect();
    if (selected) {
      p->fillRect(r.adjusted(0, 0, -1, -1), skin_->SelectColor());
      p->setPen(skin_->SelectBorderColor());
      p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    const QRect iconRect(r.left(), r.top(), iw, r.height());
    // An icon takes precedence: a checked item that has one shows no check mark.
    if (!mi.icon.isNull()) {
      mi.icon.paint(p, iconRect.adjusted(2, 2, -2, -2), Qt::AlignCenter,
                    enabled ? QIcon::Normal : QIcon::Disabled);
    } else if (mi.checked) {
      p->setPen(QPen(skin_->CheckedColor(), 2));
      // For a 24 x 21 icon cell at the origin the centre is (11, 10), and the mark runs (7, 10),
      // (10, 13), (15, 7).
      const QPoint c = iconRect.center();
      p->drawLine(c.x() - 4, c.y(), c.x() - 1, c.y() + 3);
      p->drawLine(c.x() - 1, c.y() + 3, c.x() + 4, c.y() - 3);
    }
    p->setFont(mi.font);
    p->setPen(!enabled ? skin_->DisabledColor() : (selected ? skin_->SelectFontColor() : skin_->FontColor()));
    QString text = mi.text;
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    // The 20 px left free on the right hold the submenu arrow, which starts 10 px from the edge.
    const QRect textRect = r.adjusted(iw + 8, 0, -20, 0);
    // The part after the tab is the shortcut, drawn right-aligned in the same rectangle. The text
    // is then cut at the tab so that the shortcut is not drawn twice.
    if (tab >= 0) {
      p->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextShowMnemonic, text.mid(tab + 1));
      text = text.left(tab);
    }
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text);
    if (mi.menuItemType == QStyleOptionMenuItem::SubMenu) {
      const int x = r.right() - 10;
      const int y = r.center().y();
      QPolygon arrow;
      arrow << QPoint(x, y - 4) << QPoint(x + 4, y) << QPoint(x, y + 4);
      p->setBrush(p->pen().color());
      p->drawPolygon(arrow);
    }
  }

  void DrawMenuBarItem(const QStyleOptionMenuItem& mi, QPainter* p) const {
    const QRect r = mi.rect;
    p->fillRect(r, skin_->MenuBarColor());
    const bool enabled = mi.state & State_Enabled;
    const bool active = (mi.state & (State_Selected | State_Sunken)) && enabled;
    if (active && skin_->DrawSelect()) {
      p->fillRect(r.adjusted(0, 0, -1, -1), skin_->SelectColor());
      p->setPen(skin_->SelectBorderColor());
      p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    p->setFont(mi.font);
    p->setPen(enabled ? (active ? skin_->SelectFontColor() : skin_->FontColor()) : skin_->DisabledColor());
    p->drawText(r, Qt::AlignCenter | Qt::TextShowMnemonic, mi.text);
  }

  const TXPMenu* skin_;
};

}  // namespace

// The form and its client area are both watched, since new menus or bars may become children of
// either. With a null owner nothing is watched and Apply() returns early.
TXPMenu::TXPMenu(vcl::TForm* owner, const std::string& name) : QObject(owner), form_(owner) {
  if (!name.empty()) setObjectName(QString::fromStdString(name));
  font_ = vcl::DesignFont("Tahoma", 8);
  style_ = std::make_unique<XPStyle>(this);
  if (form_) {
    form_->installEventFilter(this);
    if (QWidget* c = form_->ClientArea()) c->installEventFilter(this);
  }
  Apply();
}

// Members are destroyed after this body, so style_ is still valid for the comparison. Setting a
// null style returns a widget to the application's style; widgets given another style since are
// left alone.
TXPMenu::~TXPMenu() {
  // The widgets must not keep a style that goes away with the skin.
  for (const QPointer<QWidget>& w : applied_)
    if (w && w->style() == style_.get()) w->setStyle(nullptr);
}

void TXPMenu::SetActive(bool on) {
  if (active_ == on) return;
  active_ = on;
  if (!on) {
    for (const QPointer<QWidget>& w : applied_)
      if (w && w->style() == style_.get()) w->setStyle(nullptr);
    // Emptying the list lets a later activation record the widgets afresh. The Apply() below does
    // nothing while the skin is inactive.
    applied_.clear();
  }
  Apply();
}

QStyle* TXPMenu::Style() const { return style_.get(); }

// The palette is read on each call, not cached, so a changed application palette shows at the next
// paint.
QColor TXPMenu::MenuColor() const { return QApplication::palette().color(QPalette::Button); }
QColor TXPMenu::IconBackColor() const { return QApplication::palette().color(QPalette::Button); }
QColor TXPMenu::MenuBarColor() const { return QApplication::palette().color(QPalette::Button); }
QColor TXPMenu::SelectColor() const { return QApplication::palette().color(QPalette::Highlight); }
QColor TXPMenu::SelectBorderColor() const { return QApplication::palette().color(QPalette::Highlight); }
QColor TXPMenu::SelectFontColor() const { return QApplication::palette().color(QPalette::WindowText); }
QColor TXPMenu::FontColor() const { return QApplication::palette().color(QPalette::WindowText); }
// The platform's inactive-caption grey.
QColor TXPMenu::DisabledColor() const { return QColor(128, 128, 128); }
QColor TXPMenu::SeparatorColor() const { return QApplication::palette().color(QPalette::Button); }
QColor TXPMenu::CheckedColor() const { return QApplication::palette().color(QPalette::Highlight); }

void TXPMenu::ApplyTo(QWidget* w) {
  if (!w) return;
  // Apply() runs repeatedly over the same widgets; this check keeps each from being restyled and
  // recorded again.
  if (w->style() != style_.get()) {
    w->setStyle(style_.get());
    applied_.emplace_back(w);
  }
  // Only menus and menu bars get the skin's font and the filter; tool buttons take just the style.
  // Qt keeps a single entry when the same filter is installed again.
  if (qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w)) {
    w->setFont(font_);
    w->installEventFilter(this);
  }
}

void TXPMenu::Apply() {
  // Cleared before the early return, so that a pass which finds the skin inactive does not block
  // later requests.
  applyPending_ = false;
  if (!active_ || !form_) return;
  for (QMenuBar* bar : form_->findChildren<QMenuBar*>()) ApplyTo(bar);
  for (QMenu* menu : form_->findChildren<QMenu*>()) ApplyTo(menu);
  for (vcl::TToolBar* bar : form_->findChildren<vcl::TToolBar*>()) {
    bar->SetFlat(true);
    bar->installEventFilter(this);  // buttons added later
    for (int i = 0; i < bar->ButtonCount(); ++i) ApplyTo(bar->Button(i));
  }
}

// Only schedules work and never consumes the event. ChildAdded arrives while the child is still
// under construction, when a cast to QMenu would fail, hence the zero timer. applyPending_ merges
// bursts: five menus added in a row cause one Apply(). The timer is bound to this object and does
// not fire after its destruction.
bool TXPMenu::eventFilter(QObject* watched, QEvent* e) {
  if (autoDetect_ && active_ &&
      (e->type() == QEvent::ChildAdded || e->type() == QEvent::ActionAdded || e->type() == QEvent::Polish)) {
    if (!applyPending_) {
      // Applied once the new widget is fully built.
      applyPending_ = true;
      QTimer::singleShot(0, this, [this] { Apply(); });
    }
  }
  return QObject::eventFilter(watched, e);
}
