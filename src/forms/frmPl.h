#pragma once
// The playlist window: a list of movie paths that the user builds, saves to a .vlp file,
// opens again and plays by selecting an entry. Created hidden at start-up and only hidden
// when closed, so the entries live as long as the program runs.
#include "vcl/file_dialogs.h"
#include "vcl/form.h"
#include "vcl/image_list.h"
#include "vcl/list_box.h"
#include "vcl/tool_bar.h"

class TXPMenu;

class TfrmList : public vcl::TForm {
  Q_OBJECT
 public:
  explicit TfrmList(QWidget* parent = nullptr);
  ~TfrmList() override;

  vcl::TToolBar* ToolBar1 = nullptr;
  vcl::TToolButton* ToolButton1 = nullptr;  // "Новый плейлист"
  vcl::TToolButton* ToolButton5 = nullptr;  // "Открыть плейлист"
  vcl::TToolButton* ToolButton4 = nullptr;  // "Сохранить плейлист"
  vcl::TToolButton* ToolButton2 = nullptr;  // separator
  vcl::TToolButton* ToolButton3 = nullptr;  // "Добавить файл(ы)"
  vcl::TToolButton* ToolButton6 = nullptr;  // "Удалить файл(ы)"
  vcl::TListBox* lst = nullptr;
  vcl::TImageList* ImageList1 = nullptr;
  TXPMenu* XPMenu1 = nullptr;
  vcl::TOpenDialog* opp = nullptr;  // playlist to open
  vcl::TOpenDialog* opf = nullptr;  // movie files to add
  vcl::TSaveDialog* sv = nullptr;   // playlist to save

  void ToolButton1Click(vcl::TObject* Sender);
  void ToolButton5Click(vcl::TObject* Sender);
  void ToolButton4Click(vcl::TObject* Sender);
  void ToolButton3Click(vcl::TObject* Sender);
  void ToolButton6Click(vcl::TObject* Sender);
  void lstClick(vcl::TObject* Sender);
};

extern TfrmList* frmList;
