/*
 * Keeps a label as large as its text: while AutoSize is on, changes of caption, font, bounds or
 * wrapping lead to FitToText, which resizes the label and asks the form to re-fit.
 */
#include "vcl/labels.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

#include "vcl/form.h"

namespace vcl {

TLabel::TLabel(QWidget* parent, const std::string& name) : QLabel(ClientParent(parent)) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);
  setFocusPolicy(Qt::NoFocus);
  InitControl(name);
  FitToText();
}

void TLabel::SetCaption(const std::string& c) {
  caption_ = c;
  setText(ToQ(c));
  setAccessibleDescription(ToQ(c));
  UpdateAccessibleName();
  FitToText();
}

void TLabel::SetAutoSize(bool on) {
  autoSize_ = on;
  FitToText();
}

void TLabel::SetWordWrap(bool on) {
  setWordWrap(on);
  FitToText();
}

void TLabel::SetBounds(int left, int top, int width, int height) {
  TControl::SetBounds(left, top, width, height);
  // The text decides the size again, so of the given bounds only the position lasts.
  if (autoSize_) FitToText();
}

void TLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (e->type() == QEvent::FontChange) FitToText();
}

void TLabel::FitToText() {
  if (!autoSize_) return;
  const QFontMetrics fm(font());
  const int w = caption_.empty() ? 0 : fm.horizontalAdvance(text());
  // A label is one line high; a static text adds the platform's 2 px above and below.
  const int line = std::max(fm.lineSpacing(), font().pixelSize() + 2);  // 13 for 8 points
  // The cast fails while the TLabel constructor runs, as the object is not yet a TStaticText; that
  // is why the TStaticText constructor fits again. A 13 px line then gives 17.
  const int h = line + (qobject_cast<TStaticText*>(this) ? 4 : 0);
  if (w != width() || h != height()) {
    resize(w, h);
    RequestAutoSize(this);
  }
}

TStaticText::TStaticText(QWidget* parent, const std::string& name) : TLabel(parent, name) { FitToText(); }

void TStaticText::SetAutoSize(bool on) {
  setWordWrap(!on);
  TLabel::SetAutoSize(on);
}

}  // namespace vcl
