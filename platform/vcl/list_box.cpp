/*
 * Shows a list of strings in a Qt list view and reports the user's choices. The strings sit in the
 * model's rows; program code edits them through the strings object, which checks single indexes
 * and hands the change to the model, whose signals keep the view in step. The selection and the
 * current entry live in the view's selection model. OnClick is raised through UserClick by the key
 * and mouse handlers, after the base class has handled the event, so a handler sees the new state.
 */
#include "vcl/list_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "vcl/exceptions.h"
#include "vcl/form.h"
#include "vcl/guard.h"

namespace vcl {

// ---- TListBoxModel -------------------------------------------------------------------

int TListBoxModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

QVariant TListBoxModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(rows.size())) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
    return ToQ(rows[static_cast<size_t>(index.row())]);
  return {};
}

void TListBoxModel::InsertRow(int index, const std::string& s) {
  // The change must stand between the begin and end calls, or the view and selection lose track of
  // their rows. The index is not checked here; TListBoxStrings does that first.
  beginInsertRows({}, index, index);
  rows.insert(rows.begin() + index, s);
  endInsertRows();
}

void TListBoxModel::RemoveRow(int index) {
  beginRemoveRows({}, index, index);
  rows.erase(rows.begin() + index);
  endRemoveRows();
}

void TListBoxModel::SetRow(int index, const std::string& s) {
  rows[static_cast<size_t>(index)] = s;
  const QModelIndex i = this->index(index);
  emit dataChanged(i, i);
}

void TListBoxModel::Reset(std::vector<std::string> lines) {
  // A reset also drops the selection and the current entry, so ItemIndex() is -1 afterwards.
  beginResetModel();
  rows = std::move(lines);
  endResetModel();
}

void TListBoxModel::Append(const std::vector<std::string>& lines) {
  // An empty list would announce a range that ends before it starts. With 5 rows and 3 new lines
  // the range is 5 to 7.
  if (lines.empty()) return;
  const int first = static_cast<int>(rows.size());
  beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
  rows.insert(rows.end(), lines.begin(), lines.end());
  endInsertRows();
}

// ---- TListBoxStrings -----------------------------------------------------------------

int TListBoxStrings::Count() const { return owner_->Count(); }

std::string TListBoxStrings::Get(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError(index);
  return owner_->Model()->rows[static_cast<size_t>(index)];
}

void TListBoxStrings::Put(int index, const std::string& s) {
  if (index < 0 || index >= Count()) throw EStringListError(index);
  owner_->Model()->SetRow(index, s);
}

void TListBoxStrings::Insert(int index, const std::string& s) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) throw EStringListError(index);
  owner_->Model()->InsertRow(index, s);
}

void TListBoxStrings::Delete(int index) {
  if (index < 0 || index >= Count()) throw EStringListError(index);
  // This must be read before the removal, during which the view may pick another current entry.
  // Deleting entry 4 of 5 leaves Count() at 4, so min(4, 3) makes entry 3 current; NoUpdate leaves
  // the selection as it is.
  const bool wasCurrent = owner_->ItemIndex() == index;
  owner_->Model()->RemoveRow(index);
  // The focus stays at that place: on the entry that moves up into it, or on the new last.
  if (wasCurrent && Count() > 0)
    owner_->selectionModel()->setCurrentIndex(owner_->Model()->index(std::min(index, Count() - 1)),
                                              QItemSelectionModel::NoUpdate);
}

void TListBoxStrings::Clear() { owner_->Model()->Reset({}); }

void TListBoxStrings::SetLines(std::vector<std::string> lines) { owner_->Model()->Reset(std::move(lines)); }

void TListBoxStrings::AppendLines(const std::vector<std::string>& lines) { owner_->Model()->Append(lines); }

void TListBoxStrings::BeginUpdate() {
  // Painting is switched only when the count is 0, read before the base call here and after it in
  // EndUpdate, so nested pairs act at the outermost level.
  if (UpdateCount() == 0) owner_->setUpdatesEnabled(false);
  TStrings::BeginUpdate();
}

void TListBoxStrings::EndUpdate() {
  TStrings::EndUpdate();
  if (UpdateCount() == 0) owner_->setUpdatesEnabled(true);
}

// ---- TListBox ------------------------------------------------------------------------

TListBox::TListBox(QWidget* parent, const std::string& name)
    : QListView(ClientParent(parent)),
      model_(new TListBoxModel(this)),
      items_(std::make_unique<TListBoxStrings>(this)) {
  setModel(model_);
  setUniformItemSizes(true);
  setEditTriggers(NoEditTriggers);
  setFocusPolicy(Qt::StrongFocus);
  ApplySelectionMode();
  // These connections must follow setModel, which gives the view a new selection model. The flag
  // they set tells mousePressEvent whether the press changed anything.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { changedSincePress_ = true; });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { changedSincePress_ = true; });
  InitControl(name);
}

TListBox::~TListBox() = default;

int TListBox::ItemIndex() const {
  const QModelIndex i = currentIndex();
  return (Count() == 0 || !i.isValid()) ? -1 : i.row();
}

void TListBox::SetItemIndex(int index) {
  // An index out of range counts as none: 7 in a list of 5 entries becomes -1.
  if (index < -1 || index >= Count()) index = -1;
  const QModelIndex i = index < 0 ? QModelIndex() : model_->index(index);
  if (multiSelect_) {
    // With multiple selection only the current entry moves; the selected entries stay.
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
  } else {
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    if (index < 0) selectionModel()->clearSelection();
  }
}

bool TListBox::Selected(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError(index);
  return selectionModel()->isSelected(model_->index(index));
}

// With single selection, switching an entry on replaces the selected one and makes it current,
// while switching off an entry that is not selected does nothing.
void TListBox::SetSelected(int index, bool on) {
  if (index < 0 || index >= Count()) throw EStringListError(index);
  const QModelIndex i = model_->index(index);
  if (multiSelect_)
    selectionModel()->select(i, on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
  else if (on)
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
  else if (selectionModel()->isSelected(i))
    selectionModel()->clearSelection();
}

int TListBox::SelCount() const { return static_cast<int>(selectionModel()->selectedRows().size()); }

void TListBox::ClearSelection() { selectionModel()->clearSelection(); }

QRect TListBox::ItemRect(int index) const {
  if (index < 0 || index >= Count()) return {};
  return visualRect(model_->index(index));
}

void TListBox::SetMultiSelect(bool on) {
  multiSelect_ = on;
  ApplySelectionMode();
}

void TListBox::SetExtendedSelect(bool on) {
  extendedSelect_ = on;
  ApplySelectionMode();
}

void TListBox::ApplySelectionMode() {
  // extendedSelect_ has an effect only while multiSelect_ is on, but its value is kept for later.
  if (!multiSelect_)
    setSelectionMode(SingleSelection);
  else
    setSelectionMode(extendedSelect_ ? ExtendedSelection : MultiSelection);
}

void TListBox::UserClick() { FireGuarded(OnClick, this); }

void TListBox::keyPressEvent(QKeyEvent* e) {
  // The base class goes first: it moves the current entry or passes typed text to keyboardSearch.
  // The keys below then notify even if nothing moved, such as Down on the last entry.
  QListView::keyPressEvent(e);
  bool notify = false;
  switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
    case Qt::Key_Backspace:
      notify = true;
      break;
    default:
      // Printable text notifies whether or not an entry matched; Ctrl and Alt combinations do not.
      notify = !e->text().isEmpty() && e->text().at(0).isPrint() &&
               !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
      break;
  }
  if (notify) UserClick();
}

void TListBox::keyboardSearch(const QString& search) {
  // Type-ahead: the first entry that begins with the typed text (ignoring case) becomes the
  // current and only selected entry; keys typed in quick succession extend the text.
  if (!typedTimer_.isValid() || typedTimer_.elapsed() > QApplication::keyboardInputInterval()) typed_.clear();
  typedTimer_.restart();
  typed_ += search;
  for (int i = 0; i < Count(); ++i) {
    if (ToQ(model_->rows[static_cast<size_t>(i)]).startsWith(typed_, Qt::CaseInsensitive)) {
      selectionModel()->setCurrentIndex(model_->index(i), QItemSelectionModel::ClearAndSelect);
      scrollTo(model_->index(i));
      return;
    }
  }
}

void TListBox::mousePressEvent(QMouseEvent* e) {
  const bool onItem = indexAt(e->position().toPoint()).isValid();
  changedSincePress_ = false;
  QListView::mousePressEvent(e);
  // Taken after the base class has moved the current entry, so the release compares with the
  // result of the press. Pressing on entry 2 and dragging to 5 notifies once at the press and once
  // at the release.
  currentAtPress_ = ItemIndex();
  // A press on the empty area below the entries counts only if it changed the selection or the
  // current entry.
  if (e->button() == Qt::LeftButton && (onItem || changedSincePress_)) UserClick();
}

void TListBox::mouseReleaseEvent(QMouseEvent* e) {
  QListView::mouseReleaseEvent(e);
  // A drag moved the current entry further. (A plain click that the view settles on release
  // keeps the current entry and was notified at the press already.)
  if (e->button() == Qt::LeftButton && ItemIndex() != currentAtPress_) UserClick();
}

}  // namespace vcl
