#include "forms/Unit5.h"

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "vcl/control.h"

Tfrmurl* frmurl = nullptr;

Tfrmurl::Tfrmurl(QWidget* parent) : vcl::TForm(parent) {
  SetName("frmurl");
  SetCaption("Открыть URL");
  SetPosition(vcl::poDesigned);
  SetBorderStyle(vcl::bsSizeable);
  // No system menu: the title bar carries no buttons and no close box.
  SetBorderIcons(vcl::biMinimize | vcl::biMaximize);
  SetFontSpec("MS Sans Serif", 8);
  SetBounds(192, 107, 407, 138);

  glGroupBox1 = new TglGroupBox(this, "glGroupBox1");
  glGroupBox1->SetBounds(8, 8, 385, 65);
  glGroupBox1->SetCaption("Введите URL");
  glGroupBox1->SetTabOrder(0);

  Edit1 = new vcl::TEdit(glGroupBox1, "Edit1");
  Edit1->SetBounds(8, 24, 369, 21);
  Edit1->SetTabOrder(0);

  BitBtn1 = new vcl::TBitBtn(this, "BitBtn1");
  BitBtn1->SetKind(vcl::bkOK);
  BitBtn1->SetCaption("OK");
  BitBtn1->SetBounds(8, 80, 113, 25);
  BitBtn1->SetTabOrder(1);
  BitBtn1->OnClick = [this](vcl::TObject* s) { BitBtn1Click(s); };

  BitBtn2 = new vcl::TBitBtn(this, "BitBtn2");
  BitBtn2->SetKind(vcl::bkCancel);
  BitBtn2->SetCaption("Отмена");
  BitBtn2->SetBounds(280, 80, 113, 25);
  BitBtn2->SetTabOrder(2);
  BitBtn2->OnClick = [this](vcl::TObject* s) { BitBtn2Click(s); };
}

Tfrmurl::~Tfrmurl() {
  // The application destroys the windows at the end of a run; nothing may reach this one after.
  if (frmurl == this) frmurl = nullptr;
}

void Tfrmurl::BitBtn1Click(vcl::TObject*) {
  // The address goes to the control exactly as typed; the control decides what it names.
  {
    ForgetPlayheadAfter forget(FpsLoops);
    frmPlay->flash->SetMovie(vcl::ToQ(Edit1->Text()));
  }
  Hide();
}

void Tfrmurl::BitBtn2Click(vcl::TObject*) { Hide(); }
