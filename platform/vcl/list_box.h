// TListBox: a list of strings (Items() is a TStrings bound to the view).
//   lst = new vcl::TListBox(this, "lst"); lst->SetAlign(vcl::alClient);
//   lst->SetMultiSelect(true); lst->SetExtendedSelect(true);
//   lst->OnClick = [this](vcl::TObject* s) { lstClick(s); };
//   lst->Items().Add(path);  lst->Items()[lst->ItemIndex()];  // index error when -1
// OnClick (guarded) runs whenever the user changes the selection or the current entry with
// the mouse (click, Shift+click, Ctrl+click, also Ctrl+click deselecting) or the keyboard
// (arrows, Home, End, page keys, typed characters = type-ahead, Backspace), also when that
// leaves things as they were. ItemIndex is the current entry (the focus rectangle), selected
// or not; -1 in an empty list. Changes made from code raise no event.
// The entries live in a model of exact byte strings, decoded only for the rows painted, so a
// list of 100,000 entries loads in one step (LoadFromFile, SetText, AddStrings, Assign).
#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <memory>
#include <string>
#include <vector>

#include "vcl/control.h"
#include "vcl/strings.h"

namespace vcl {

class TListBox;

// The rows of a list box as exact bytes.
class TListBoxModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  std::vector<std::string> rows;

  // Mutations that tell the view.
  void InsertRow(int index, const std::string& s);
  void RemoveRow(int index);
  void SetRow(int index, const std::string& s);
  void Reset(std::vector<std::string> lines);
  void Append(const std::vector<std::string>& lines);
};

class TListBoxStrings : public TStrings {
 public:
  explicit TListBoxStrings(TListBox* owner) : owner_(owner) {}
  int Count() const override;
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  void SetLines(std::vector<std::string> lines) override;
  void AppendLines(const std::vector<std::string>& lines) override;
  void BeginUpdate() override;
  void EndUpdate() override;

 private:
  TListBox* owner_;
};

class TListBox : public QListView, public TControl {
  Q_OBJECT
 public:
  explicit TListBox(QWidget* parent, const std::string& name = {});
  ~TListBox() override;

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  TStrings& Items() { return *items_; }
  const TStrings& Items() const { return *items_; }
  int Count() const { return static_cast<int>(model_->rows.size()); }

  int ItemIndex() const;
  void SetItemIndex(int index);    // makes it current; with single selection also selected
  bool Selected(int index) const;  // EStringListError "List index out of bounds (%d)" when out of range
  void SetSelected(int index, bool on);
  int SelCount() const;
  void ClearSelection();
  // The row's rectangle in viewport coordinates (empty when out of range).
  QRect ItemRect(int index) const;

  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool on);
  bool ExtendedSelect() const { return extendedSelect_; }
  void SetExtendedSelect(bool on);
  bool Sorted() const { return false; }

  TListBoxModel* Model() const { return model_; }

  TNotifyEvent OnClick;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyboardSearch(const QString& search) override;

 private:
  void ApplySelectionMode();
  void UserClick();

  TListBoxModel* model_;
  std::unique_ptr<TListBoxStrings> items_;
  bool multiSelect_ = false;
  bool extendedSelect_ = true;
  QString typed_;
  QElapsedTimer typedTimer_;
  bool changedSincePress_ = false;
  int currentAtPress_ = -1;
};

}  // namespace vcl
