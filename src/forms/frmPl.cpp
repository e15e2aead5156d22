#include "forms/frmPl.h"

#include <QItemSelectionModel>
#include <algorithm>
#include <string>
#include <vector>

#include "components/xp_menu.h"
#include "forms/Unit2.h"
#include "forms/playlist_icons.h"
#include "forms/product.h"
#include "loading/OpenMovieFile.h"

TfrmList* frmList = nullptr;

namespace {

constexpr const char* kPlaylistFilter = "Vellory's Playlist (*.vlp)|*.vlp";

vcl::TToolButton* AddButton(vcl::TToolBar* bar, const char* name, int left, const char* caption, int image) {
  auto* b = new vcl::TToolButton(bar, name);
  b->SetLeft(left);
  b->SetCaption(caption);
  b->SetImageIndex(image);
  return b;
}

// Which rows are selected, read from the selection's ranges in one pass: asking row by row
// costs time with every range, which adds up for thousands of scattered rows.
std::vector<bool> SelectedRows(const vcl::TListBox& list) {
  std::vector<bool> selected(static_cast<std::size_t>(list.Count()), false);
  for (const QItemSelectionRange& range : list.selectionModel()->selection()) {
    for (int row = std::max(range.top(), 0); row <= range.bottom() && row < list.Count(); ++row) {
      selected[static_cast<std::size_t>(row)] = true;
    }
  }
  return selected;
}

}  // namespace

TfrmList::TfrmList(QWidget* parent) : vcl::TForm(parent) {
  SetName("frmList");
  SetCaption(kProductCaption);
  SetPosition(vcl::poDesigned);
  SetBorderStyle(vcl::bsSizeable);
  SetBorderIcons(vcl::biSystemMenu | vcl::biMinimize | vcl::biMaximize);
  SetFontSpec("MS Sans Serif", 8);
  SetBounds(273, 261, 696, 460);
  SetIcon(playlist_icons::WindowIcon());

  ImageList1 = new vcl::TImageList(this, "ImageList1");
  for (int i = 0; i < playlist_icons::ToolIconCount; ++i) {
    ImageList1->Add(playlist_icons::ToolPixmap(static_cast<playlist_icons::ToolIcon>(i)));
  }

  ToolBar1 = new vcl::TToolBar(this, "ToolBar1");
  ToolBar1->SetAlign(vcl::alTop);
  ToolBar1->SetButtonSize(129, 36);
  ToolBar1->SetShowCaptions(true);
  ToolBar1->SetFontBold(true);
  ToolBar1->SetImages(ImageList1);
  ToolBar1->SetTabOrder(0);
  ToolButton1 = AddButton(ToolBar1, "ToolButton1", 0, "Новый плейлист", 2);
  ToolButton5 = AddButton(ToolBar1, "ToolButton5", 129, "Открыть плейлист", 1);
  ToolButton4 = AddButton(ToolBar1, "ToolButton4", 258, "Сохранить плейлист", 0);
  ToolButton2 = new vcl::TToolButton(ToolBar1, "ToolButton2");
  ToolButton2->SetLeft(387);
  ToolButton2->SetStyle(vcl::tbsSeparator);
  ToolButton2->SetWidth(8);
  ToolButton3 = AddButton(ToolBar1, "ToolButton3", 395, "Добавить файл(ы)", 3);
  ToolButton6 = AddButton(ToolBar1, "ToolButton6", 524, "Удалить файл(ы)", 4);
  ToolButton1->OnClick = [this](vcl::TObject* s) { ToolButton1Click(s); };
  ToolButton5->OnClick = [this](vcl::TObject* s) { ToolButton5Click(s); };
  ToolButton4->OnClick = [this](vcl::TObject* s) { ToolButton4Click(s); };
  ToolButton3->OnClick = [this](vcl::TObject* s) { ToolButton3Click(s); };
  ToolButton6->OnClick = [this](vcl::TObject* s) { ToolButton6Click(s); };

  lst = new vcl::TListBox(this, "lst");
  lst->SetAlign(vcl::alClient);
  lst->SetMultiSelect(true);
  lst->SetExtendedSelect(true);
  lst->SetTabOrder(1);
  lst->OnClick = [this](vcl::TObject* s) { lstClick(s); };

  opp = new vcl::TOpenDialog(this, "opp");
  opp->SetFilter(kPlaylistFilter);
  opp->SetOptions(vcl::ofHideReadOnly | vcl::ofEnableSizing);

  opf = new vcl::TOpenDialog(this, "opf");
  opf->SetOptions(vcl::ofHideReadOnly | vcl::ofAllowMultiSelect | vcl::ofEnableSizing);

  sv = new vcl::TSaveDialog(this, "sv");
  sv->SetFilter(kPlaylistFilter);
  // No default extension and no question before replacing: the name is used as typed.
  sv->SetOptions(vcl::ofHideReadOnly | vcl::ofEnableSizing);

  XPMenu1 = new TXPMenu(this, "XPMenu1");
}

TfrmList::~TfrmList() {
  // The application destroys the windows at the end of a run; nothing may reach this one after.
  if (frmList == this) frmList = nullptr;
}

void TfrmList::ToolButton1Click(vcl::TObject*) { lst->Items().Clear(); }

void TfrmList::ToolButton5Click(vcl::TObject*) {
  if (opp->Execute()) {
    // Replaces the list only once the file could be read; a failure leaves it as it was.
    lst->Items().LoadFromFile(opp->FileName());
  }
}

void TfrmList::ToolButton4Click(vcl::TObject*) {
  if (sv->Execute()) {
    // Written beside the old file and renamed over it, so a failed write keeps the old list.
    lst->Items().SaveToFile(sv->FileName());
  }
}

void TfrmList::ToolButton3Click(vcl::TObject*) {
  if (opf->Execute()) {
    lst->Items().AddStrings(opf->Files());
  }
}

void TfrmList::ToolButton6Click(vcl::TObject*) {
  // Every selected entry goes and the others keep their order. The survivors replace the
  // list in one step: deleting rows one at a time takes seconds once thousands of scattered
  // rows are selected.
  vcl::TStrings& items = lst->Items();
  const int count = items.Count();
  const int current = lst->ItemIndex();
  const std::vector<bool> selected = SelectedRows(*lst);
  std::vector<std::string> kept;
  int newCurrent = -1;
  for (int i = 0; i < count; ++i) {
    if (selected[static_cast<std::size_t>(i)]) continue;
    // The current entry stays current; when it goes, the next entry that stays takes over.
    if (newCurrent < 0 && i >= current) newCurrent = static_cast<int>(kept.size());
    kept.push_back(items[i]);
  }
  if (static_cast<int>(kept.size()) == count) return;
  if (newCurrent < 0) newCurrent = static_cast<int>(kept.size()) - 1;  // -1: none left
  items.SetLines(std::move(kept));
  lst->SetItemIndex(newCurrent);
}

void TfrmList::lstClick(vcl::TObject*) {
  // The current entry (the focus rectangle), selected or not; in an empty list the index
  // is -1 and the string list reports it.
  ForgetPlayheadAfter forget(FpsLoops);
  OpenMovieFile(lst->Items()[lst->ItemIndex()]);
}
