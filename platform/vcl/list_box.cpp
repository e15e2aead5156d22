#include "vcl/list_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "vcl/exceptions.h"
#include "vcl/form.h"
#include "vcl/guard.h"

namespace vcl {

namespace {
// Each entry keeps its exact bytes; the row shows them decoded.
constexpr int kBytesRole = Qt::UserRole + 1;

QListWidgetItem* MakeItem(const std::string& s) {
    auto* item = new QListWidgetItem(ToQ(s));  // owned by the list once inserted
    item->setData(kBytesRole, QByteArray(s.data(), static_cast<qsizetype>(s.size())));
    return item;
}
}  // namespace

// ---- TListBoxStrings -----------------------------------------------------------------

int TListBoxStrings::Count() const { return owner_->count(); }

std::string TListBoxStrings::Get(int index) const {
    if (index < 0 || index >= Count()) throw EStringListError(index);
    const QByteArray b = owner_->item(index)->data(kBytesRole).toByteArray();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

void TListBoxStrings::Put(int index, const std::string& s) {
    if (index < 0 || index >= Count()) throw EStringListError(index);
    QListWidgetItem* item = owner_->item(index);
    item->setText(ToQ(s));
    item->setData(kBytesRole, QByteArray(s.data(), static_cast<qsizetype>(s.size())));
}

void TListBoxStrings::Insert(int index, const std::string& s) {
    if (index < 0 || index > Count()) throw EStringListError(index);
    owner_->insertItem(index, MakeItem(s));
}

void TListBoxStrings::Delete(int index) {
    if (index < 0 || index >= Count()) throw EStringListError(index);
    delete owner_->takeItem(index);
}

void TListBoxStrings::Clear() { owner_->clear(); }

void TListBoxStrings::BeginUpdate() {
    if (UpdateCount() == 0) owner_->setUpdatesEnabled(false);
    TStrings::BeginUpdate();
}

void TListBoxStrings::EndUpdate() {
    TStrings::EndUpdate();
    if (UpdateCount() == 0) owner_->setUpdatesEnabled(true);
}

// ---- TListBox ------------------------------------------------------------------------

TListBox::TListBox(QWidget* parent, const std::string& name)
    : QListWidget(ClientParent(parent)), items_(std::make_unique<TListBoxStrings>(this)) {
    setUniformItemSizes(true);
    setSortingEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    ApplySelectionMode();
    InitControl(name);
}

TListBox::~TListBox() = default;

int TListBox::ItemIndex() const { return count() == 0 ? -1 : currentRow(); }

void TListBox::SetItemIndex(int index) {
    if (index < -1 || index >= count()) index = -1;
    if (multiSelect_) {
        setCurrentRow(index, QItemSelectionModel::NoUpdate);
    } else {
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        if (index < 0) clearSelection();
    }
}

bool TListBox::Selected(int index) const {
    if (index < 0 || index >= count()) throw EStringListError(index);
    return item(index)->isSelected();
}

void TListBox::SetSelected(int index, bool on) {
    if (index < 0 || index >= count()) throw EStringListError(index);
    if (multiSelect_) {
        item(index)->setSelected(on);
    } else if (on) {
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else if (item(index)->isSelected()) {
        clearSelection();
    }
}

int TListBox::SelCount() const { return static_cast<int>(selectedItems().size()); }

void TListBox::ClearSelection() { clearSelection(); }

void TListBox::SetMultiSelect(bool on) {
    multiSelect_ = on;
    ApplySelectionMode();
}

void TListBox::SetExtendedSelect(bool on) {
    extendedSelect_ = on;
    ApplySelectionMode();
}

void TListBox::ApplySelectionMode() {
    if (!multiSelect_)
        setSelectionMode(SingleSelection);
    else
        setSelectionMode(extendedSelect_ ? ExtendedSelection : MultiSelection);
}

void TListBox::UserClick() { FireGuarded(OnClick, this); }

void TListBox::keyPressEvent(QKeyEvent* e) {
    QListWidget::keyPressEvent(e);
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
        case Qt::Key_Backspace: notify = true; break;
        default:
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
    for (int i = 0; i < count(); ++i) {
        if (item(i)->text().startsWith(typed_, Qt::CaseInsensitive)) {
            setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
}

namespace {
template <class S>
S Snapshot(const QListWidget* w) {
    S s{w->currentRow(), {}};
    for (int i = 0; i < w->count(); ++i)
        if (w->item(i)->isSelected()) s.selected.push_back(i);
    return s;
}
}  // namespace

void TListBox::mousePressEvent(QMouseEvent* e) {
    const auto before = Snapshot<State>(this);
    const bool onItem = itemAt(e->position().toPoint()) != nullptr;
    QListWidget::mousePressEvent(e);
    pressState_ = Snapshot<State>(this);
    if (e->button() == Qt::LeftButton && (onItem || !(pressState_ == before))) UserClick();
}

void TListBox::mouseReleaseEvent(QMouseEvent* e) {
    QListWidget::mouseReleaseEvent(e);
    // A drag moved the current entry further. (A plain click that the view settles on release
    // keeps the current entry and was notified at the press already.)
    const auto now = Snapshot<State>(this);
    if (e->button() == Qt::LeftButton && now.current != pressState_.current) UserClick();
}

}  // namespace vcl
