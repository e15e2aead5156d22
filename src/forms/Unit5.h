#pragma once
// The URL dialog: the user types the address of a movie (a path, a file: or http(s): URL)
// and hands it to the player as typed. Shown without waiting; the text stays between
// showings.
#include "components/gl_group_box.h"
#include "vcl/buttons.h"
#include "vcl/edit.h"
#include "vcl/form.h"

class Tfrmurl : public vcl::TForm {
  Q_OBJECT
 public:
  explicit Tfrmurl(QWidget* parent = nullptr);
  ~Tfrmurl() override;

  TglGroupBox* glGroupBox1 = nullptr;
  vcl::TEdit* Edit1 = nullptr;
  vcl::TBitBtn* BitBtn1 = nullptr;  // "OK"
  vcl::TBitBtn* BitBtn2 = nullptr;  // "Отмена"

  void BitBtn1Click(vcl::TObject* Sender);
  void BitBtn2Click(vcl::TObject* Sender);
};

extern Tfrmurl* frmurl;
