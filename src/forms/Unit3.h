#pragma once
// The About window: who makes and tests the program, a word of thanks, a note on donations
// and two links (the web site and an e-mail address) opened by the desktop.
#include <string>

#include "components/gl_static_text.h"
#include "vcl/form.h"
#include "vcl/group_box.h"
#include "vcl/labels.h"

class TfrmAbout : public vcl::TForm {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);
  ~TfrmAbout() override;

  vcl::TGroupBox* GroupBox1 = nullptr;
  vcl::TStaticText* StaticText1 = nullptr;  // " Разработка:"
  vcl::TStaticText* StaticText2 = nullptr;
  vcl::TStaticText* StaticText3 = nullptr;  // "Бета - тестеры:"
  vcl::TStaticText* StaticText4 = nullptr;
  vcl::TStaticText* StaticText5 = nullptr;
  vcl::TStaticText* StaticText6 = nullptr;
  vcl::TStaticText* StaticText7 = nullptr;
  vcl::TStaticText* StaticText10 = nullptr;  // the thanks line
  vcl::TStaticText* StaticText8 = nullptr;   // the donation note
  vcl::TStaticText* StaticText9 = nullptr;   // " Спасибо:", over the group
  TglStaticText* glStaticText1 = nullptr;    // web site
  TglStaticText* glStaticText2 = nullptr;    // e-mail

  void glStaticText1Click(vcl::TObject* Sender);
  void glStaticText2Click(vcl::TObject* Sender);
};

extern TfrmAbout* frmAbout;

// The addresses the links show and open (build settings VFP_WEBSITE_URL, VFP_CONTACT_EMAIL).
std::string AboutWebSite();
std::string AboutContactEmail();
