#include "forms/Unit3.h"

#include "forms/product.h"
#include "win/shell.h"

// Build settings (see src/forms/CMakeLists.txt); the defaults use a reserved example domain.
#ifndef VFP_WEBSITE_URL
#define VFP_WEBSITE_URL "https://vellory.example/flash-player"
#endif
#ifndef VFP_CONTACT_EMAIL
#define VFP_CONTACT_EMAIL "support@vellory.example"
#endif

TfrmAbout* frmAbout = nullptr;

std::string AboutWebSite() { return VFP_WEBSITE_URL; }
std::string AboutContactEmail() { return VFP_CONTACT_EMAIL; }

namespace {

// The platform's value for a hidden window, as the links have always passed it; the
// desktop handler opens its own window whatever this says.
constexpr int kShowCommand = 0;

vcl::TStaticText* Text(QWidget* parent, const char* name, int left, int top, int width, int height,
                       const std::string& caption, bool bold = false, bool wraps = false) {
  auto* t = new vcl::TStaticText(parent, name);
  if (wraps) t->SetAutoSize(false);
  t->SetFontBold(bold);
  t->SetBounds(left, top, width, height);
  t->SetCaption(caption);
  return t;
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : vcl::TForm(parent) {
  SetName("frmAbout");
  SetCaption(kProductCaption);
  SetPosition(vcl::poDesigned);
  SetBorderStyle(vcl::bsSingle);
  SetBorderIcons(vcl::biSystemMenu | vcl::biMinimize);
  SetFontSpec("MS Sans Serif", 8);
  SetLeft(192);
  SetTop(107);
  SetClientSize(336, 297);

  GroupBox1 = new vcl::TGroupBox(this, "GroupBox1");
  GroupBox1->SetBounds(8, 8, 321, 249);

  StaticText1 = Text(GroupBox1, "StaticText1", 24, 16, 82, 17, " Разработка:", true);
  StaticText2 = Text(GroupBox1, "StaticText2", 112, 16, 107, 17, "Vellory's Software");
  StaticText3 = Text(GroupBox1, "StaticText3", 8, 40, 97, 17, "Бета - тестеры:", true);
  // Nobody outside the project has tested it: the rows say who and what really does.
  StaticText4 = Text(GroupBox1, "StaticText4", 112, 40, 160, 17, "Команда проекта");
  StaticText5 = Text(GroupBox1, "StaticText5", 112, 64, 160, 17, "Модульные тесты");
  StaticText6 = Text(GroupBox1, "StaticText6", 112, 88, 160, 17, "Тесты окон программы");
  StaticText7 = Text(GroupBox1, "StaticText7", 112, 112, 160, 17, "Сквозные тесты под Xvfb");
  StaticText10 =
      Text(GroupBox1, "StaticText10", 112, 136, 201, 49,
           "Всем, кто сообщает об ошибках и присылает отзывы (" + AboutContactEmail() + ")", false, true);
  StaticText8 = Text(GroupBox1, "StaticText8", 8, 184, 305, 57,
                     "Программа полностью бесплатна для личного использования. Желающие "
                     "отблагодарить автора могут перевести любую сумму на кошелёк в "
                     "электронной платёжной системе. Номера кошельков указаны на сайте.",
                     false, true);

  // Created after the group so that it lies over the group's frame, left of the thanks line.
  StaticText9 = Text(this, "StaticText9", 48, 144, 62, 17, " Спасибо:", true);
  StaticText9->raise();

  glStaticText1 = new TglStaticText(this, "glStaticText1");
  glStaticText1->SetLeft(8);
  glStaticText1->SetTop(264);
  glStaticText1->SetCaption(AboutWebSite());
  glStaticText1->OnClick = [this](vcl::TObject* s) { glStaticText1Click(s); };

  glStaticText2 = new TglStaticText(this, "glStaticText2");
  glStaticText2->SetLeft(8);
  glStaticText2->SetTop(280);
  glStaticText2->SetCaption(AboutContactEmail());
  glStaticText2->OnClick = [this](vcl::TObject* s) { glStaticText2Click(s); };
}

TfrmAbout::~TfrmAbout() {
  // The application destroys the windows at the end of a run; nothing may reach this one after.
  if (frmAbout == this) frmAbout = nullptr;
}

void TfrmAbout::glStaticText1Click(vcl::TObject*) {
  // The shell's result is not examined: whatever it cannot open, it reports itself.
  win::ShellExecuteA(this, "open", AboutWebSite().c_str(), nullptr, nullptr, kShowCommand);
}

void TfrmAbout::glStaticText2Click(vcl::TObject*) {
  const std::string target = "mailto:" + AboutContactEmail();
  win::ShellExecuteA(this, "open", target.c_str(), nullptr, nullptr, kShowCommand);
}
