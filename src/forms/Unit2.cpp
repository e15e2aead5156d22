#include "forms/Unit2.h"

#include <QPalette>

#include "audio/master_volume.h"
#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/frmPl.h"
#include "forms/main_icons.h"
#include "forms/product.h"
#include "forms/settings_file.h"
#include "loading/OpenMovieFile.h"
#include "vcl/application.h"
#include "vcl/fonts.h"
#include "vcl/guard.h"

TfrmMain* frmMain = nullptr;
bool SyncingTrackbar = false;
std::int32_t LastFrame = 0;
std::uint32_t SavedVolume = 0;
LoopCount FpsLoops;

namespace {

constexpr win::DWORD kFullVolume = 65535;

// The control of the player window; null before that window exists and after it is gone
// (timer ticks can still be dispatched then, under a message box of the shut-down).
TShockwaveFlash* Control() { return frmPlay ? frmPlay->flash : nullptr; }

void LetMessagesRun() { vcl::Application->ProcessMessages(); }

// Frame arithmetic in 32 bits with wrap-around, as the control's frame numbers are.
std::int32_t Add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t Sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Clears the flag when the position update leaves early, so the next change still seeks.
struct SyncingScope {
  SyncingScope() { SyncingTrackbar = true; }
  ~SyncingScope() { SyncingTrackbar = false; }
  SyncingScope(const SyncingScope&) = delete;
  SyncingScope& operator=(const SyncingScope&) = delete;
};

// Every seek of this unit goes through here, so the fps readout does not take it for a loop.
void Seek(TShockwaveFlash& flash, std::int32_t frame) {
  ForgetPlayheadAfter forget(FpsLoops);
  flash.GotoFrame(frame);
}

void ShowForm(vcl::TForm* form) {
  if (form) {
    form->Show();
    form->BringToFront();
  }
}

}  // namespace

void SaveCheckedQuality() {
  if (frmMain->RadioButton1->Checked()) {
    SaveSettings("3");
  }
  if (frmMain->RadioButton2->Checked()) {
    SaveSettings("2");
  }
  if (frmMain->RadioButton3->Checked()) {
    SaveSettings("1");
  }
}

// ---------------------------------------------------------------------------------------
// Composition

TfrmMain::TfrmMain(QWidget* parent) : vcl::TForm(parent) {
  SetName("frmMain");
  SetCaption(kProductCaption);
  SetFontSpec("MS Sans Serif", 8);
  SetColor(palette().color(QPalette::Button));
  SetBorderIcons(vcl::biSystemMenu | vcl::biMinimize);
  SetPosition(vcl::poDesigned);
  SetBounds(199, 105, 505, 175);

  ImageList1 = new vcl::TImageList(this, "ImageList1");
  for (int i = 0; i < main_icons::IconCount; ++i) {
    ImageList1->Add(main_icons::Pixmap(static_cast<main_icons::Icon>(i)));
  }

  BuildToolBar();

  trk = new vcl::TTrackBar(this, "trk");
  trk->SetBounds(0, 40, 409, 33);
  trk->SetOrientation(vcl::trHorizontal);
  trk->SetTickMarks(vcl::tmBottomRight);
  trk->SetTickStyle(vcl::tsAuto);
  trk->SetFrequency(1);
  trk->SetLineSize(1);
  trk->SetPageSize(2);
  trk->SetTabOrder(1);
  trk->OnChange = [this](vcl::TObject* s) { trkChange(s); };

  lblCur = new vcl::TStaticText(this, "lblCur");
  lblCur->SetLeft(8);
  lblCur->SetTop(80);
  lblCur->SetFontBold(true);
  lblCur->SetTabOrder(2);

  lblfps = new vcl::TStaticText(this, "lblfps");
  lblfps->SetLeft(369);
  lblfps->SetTop(73);
  lblfps->SetFontBold(true);
  lblfps->SetTabOrder(3);

  BuildExtraGroup();
  BuildVolumeGroup();
  BuildMenu();

  op = new vcl::TOpenDialog(this, "op");
  op->SetFilter("Flash ролики (*.swf)|*.swf|EXE файлы (*.exe)|*.exe|Все файлы (*.*)|*.*");
  op->SetFilterIndex(1);
  op->SetOptions(vcl::ofHideReadOnly | vcl::ofPathMustExist | vcl::ofFileMustExist | vcl::ofEnableSizing);

  Timer1 = new vcl::TTimer(this, "Timer1");
  Timer1->SetInterval(1);
  Timer1->OnTimer = [this](vcl::TObject* s) { Timer1Timer(s); };
  Timer2 = new vcl::TTimer(this, "Timer2");  // the timer's default interval, 1000 ms
  Timer2->OnTimer = [this](vcl::TObject* s) { Timer2Timer(s); };
  tgenie = new vcl::TTimer(this, "tgenie");
  tgenie->SetInterval(1);
  tgenie->OnTimer = [this](vcl::TObject* s) { tgenieTimer(s); };

  XPMenu1 = new TXPMenu(this, "XPMenu1");
  XPMenu1->SetFont(vcl::DesignFont("Tahoma", 8));

  vcl::ApplyTabOrder(ClientArea());
  SetAutoSize(true);

  OnCreate = [this](vcl::TObject* s) { FormCreate(s); };
  OnShow = [this](vcl::TObject* s) { FormShow(s); };
  OnCloseQuery = [this](vcl::TObject* s, bool& c) { FormCloseQuery(s, c); };
  OnClose = [this](vcl::TObject* s, vcl::TCloseAction& a) { FormClose(s, a); };
  OnDestroy = [this](vcl::TObject* s) { FormDestroy(s); };

  // The loading sequence reaches the two windows through this.
  SetMovieLoadTargets([] {
    MovieLoadTargets t;
    t.flash = Control();
    t.trk = frmMain ? frmMain->trk : nullptr;
    t.player = frmPlay;
    t.main = frmMain;
    return t;
  });
}

TfrmMain::~TfrmMain() {
  if (frmMain == this) {
    frmMain = nullptr;
  }
}

void TfrmMain::BuildToolBar() {
  ToolBar1 = new vcl::TToolBar(this, "ToolBar1");
  ToolBar1->SetAlign(vcl::alNone);
  ToolBar1->SetAutoSize(false);
  ToolBar1->SetBounds(0, 0, 409, 40);
  ToolBar1->SetButtonSize(65, 36);
  ToolBar1->SetShowCaptions(true);
  ToolBar1->SetFontBold(true);
  ToolBar1->SetImages(ImageList1);
  ToolBar1->SetTabOrder(0);

  auto button = [this](const char* name, int left, const char* caption, int image,
                       void (TfrmMain::*handler)(vcl::TObject*)) {
    auto* b = new vcl::TToolButton(ToolBar1, name);
    b->SetLeft(left);
    b->SetTop(2);
    b->SetCaption(caption);
    b->SetImageIndex(image);
    b->OnClick = [this, handler](vcl::TObject* s) { (this->*handler)(s); };
    return b;
  };
  auto separator = [this](const char* name, int left) {
    auto* s = new vcl::TToolButton(ToolBar1, name);
    s->SetStyle(vcl::tbsSeparator);
    s->SetLeft(left);
    s->SetWidth(8);
    return s;
  };
  ToolButton2 = button("ToolButton2", 0, "Играть", main_icons::Play, &TfrmMain::ToolButton2Click);
  ToolButton3 = button("ToolButton3", 65, "Пауза", main_icons::Pause, &TfrmMain::ToolButton3Click);
  ToolButton1 = button("ToolButton1", 130, "Стоп", main_icons::Stop, &TfrmMain::ToolButton1Click);
  ToolButton6 = separator("ToolButton6", 195);
  ToolButton5 = button("ToolButton5", 203, "В Начало", main_icons::ToStart, &TfrmMain::ToolButton5Click);
  ToolButton4 = button("ToolButton4", 268, "В Конец", main_icons::ToEnd, &TfrmMain::ToolButton4Click);
  ToolButton7 = separator("ToolButton7", 333);
  ToolButton8 = button("ToolButton8", 341, "Плейлист", main_icons::Playlist, &TfrmMain::ToolButton8Click);
}

void TfrmMain::BuildExtraGroup() {
  glGroupBox1 = new TglGroupBox(this, "glGroupBox1");
  glGroupBox1->SetBounds(3, 112, 406, 169);
  glGroupBox1->SetCaption("Дополнительно");
  glGroupBox1->SetTabOrder(4);

  Button1 = new vcl::TButton(glGroupBox1, "Button1");
  Button1->SetBounds(8, 24, 113, 25);
  Button1->SetCaption("Кадр назад");
  Button1->SetTabOrder(0);
  Button1->OnClick = [this](vcl::TObject* s) { Button1Click(s); };

  Button2 = new vcl::TButton(glGroupBox1, "Button2");
  Button2->SetBounds(8, 56, 113, 25);
  Button2->SetCaption("Кадр вперёд");
  Button2->SetTabOrder(1);
  Button2->OnClick = [this](vcl::TObject* s) { Button2Click(s); };

  glGroupBox2 = new TglGroupBox(glGroupBox1, "glGroupBox2");
  glGroupBox2->SetCollapsible(false);
  glGroupBox2->SetBounds(128, 16, 273, 65);
  glGroupBox2->SetCaption("Качество");
  glGroupBox2->SetTabOrder(2);

  auto radio = [this](const char* name, int left, const char* caption, int tab,
                      void (TfrmMain::*handler)(vcl::TObject*)) {
    auto* r = new vcl::TRadioButton(glGroupBox2, name);
    r->SetBounds(left, 32, 65, 17);
    r->SetCaption(caption);
    r->SetTabOrder(tab);
    r->OnClick = [this, handler](vcl::TObject* s) { (this->*handler)(s); };
    return r;
  };
  RadioButton1 = radio("RadioButton1", 8, "Низкое", 0, &TfrmMain::RadioButton1Click);
  RadioButton2 = radio("RadioButton2", 104, "Среднее", 1, &TfrmMain::RadioButton2Click);
  RadioButton3 = radio("RadioButton3", 200, "Высокое", 2, &TfrmMain::RadioButton3Click);
  vcl::ApplyTabOrder(glGroupBox2);

  CheckBox2 = new vcl::TCheckBox(glGroupBox1, "CheckBox2");
  CheckBox2->SetBounds(8, 88, 289, 17);
  CheckBox2->SetCaption("Включить экспериментальную функцию \"Play Genie\".");
  CheckBox2->SetChecked(true);  // before the handler is bound: nothing to run yet
  CheckBox2->SetTabOrder(3);
  CheckBox2->OnClick = [this](vcl::TObject* s) { CheckBox2Click(s); };

  StaticText1 = new vcl::TStaticText(glGroupBox1, "StaticText1");
  StaticText1->SetAutoSize(false);
  StaticText1->SetBounds(8, 104, 385, 57);
  StaticText1->SetCaption(
      "Включение этой опции позволяет программе самой определять, когда мультфильм просит "
      "нажать на кнопку и нажимать её. Например мультфильм просит нажать кнопку \"Play\" для "
      "продолжения, программа автоматически нажимает её");
  StaticText1->SetTabOrder(4);

  vcl::ApplyTabOrder(glGroupBox1);
  glGroupBox1->SetCollapsed(true);
}

void TfrmMain::BuildVolumeGroup() {
  glGroupBox3 = new TglGroupBox(this, "glGroupBox3");
  glGroupBox3->SetBounds(416, 0, 81, 129);
  glGroupBox3->SetCaption("Громкость");
  glGroupBox3->SetTabOrder(5);

  Label1 = new vcl::TLabel(glGroupBox3, "Label1");
  Label1->SetAutoSize(false);
  Label1->SetBounds(48, 24, 31, 13);
  Label1->SetFontBold(true);
  Label1->SetCaption("100%");

  Label2 = new vcl::TLabel(glGroupBox3, "Label2");
  Label2->SetAutoSize(false);
  Label2->SetBounds(56, 88, 17, 13);
  Label2->SetFontBold(true);
  Label2->SetCaption("0%");

  CheckBox1 = new vcl::TCheckBox(glGroupBox3, "CheckBox1");
  CheckBox1->SetBounds(8, 104, 49, 17);
  CheckBox1->SetCaption("Выкл");
  CheckBox1->SetTabOrder(0);
  CheckBox1->OnClick = [this](vcl::TObject* s) { CheckBox1Click(s); };

  vol = new TSlider_(glGroupBox3, "vol");
  vol->SetBounds(8, 16, 42, 89);
  vol->SetTabOrder(1);
  vol->OnChange = [this](vcl::TObject* s) { volChange(s); };

  vcl::ApplyTabOrder(glGroupBox3);
}

void TfrmMain::BuildMenu() {
  MainMenu1 = new vcl::TMainMenu(this, "MainMenu1");
  MainMenu1->SetImages(ImageList1);
  auto item = [](vcl::TMenuItem* parent, const char* name, const char* caption, int image, bool visible) {
    auto* i = new vcl::TMenuItem(parent, name);
    i->SetCaption(caption);
    if (image >= 0) {
      i->SetImageIndex(image);
    }
    i->SetVisible(visible);
    return i;
  };
  N1 = item(MainMenu1->Items(), "N1", "Файл", -1, true);
  N2 = item(N1, "N2", "Открыть файл", main_icons::OpenFile, true);
  URL1 = item(N1, "URL1", "Открыть URL", main_icons::OpenUrl, false);
  N3 = item(N1, "N3", "-", -1, true);
  HTML1 = item(N1, "HTML1", "Экспорт в HTML", -1, false);
  N5 = item(N1, "N5", "-", -1, false);
  N4 = item(N1, "N4", "Выход", main_icons::Exit, true);
  N6 = item(MainMenu1->Items(), "N6", "Справка", -1, true);
  N7 = item(N6, "N7", "О Программе", main_icons::About, true);

  N2->OnClick = [this](vcl::TObject* s) { N2Click(s); };
  URL1->OnClick = [this](vcl::TObject* s) { URL1Click(s); };
  N4->OnClick = [this](vcl::TObject* s) { N4Click(s); };
  N7->OnClick = [this](vcl::TObject* s) { N7Click(s); };
}

// ---------------------------------------------------------------------------------------
// Creation, first show and the endings

void TfrmMain::FormCreate(vcl::TObject*) {
  const win::DWORD volume = GetMasterVolume();
  vol->SetValue(static_cast<int>(kFullVolume - volume));
  const int shown = vol->Value();
  SavedVolume = kFullVolume - static_cast<win::DWORD>(shown);
  SetMasterVolume(SavedVolume);
}

void TfrmMain::FormShow(vcl::TObject*) {
  SavedVolume = GetMasterVolume();
  // A settings file that cannot be read is reported, but the player window still comes up
  // and the movie is still halted.
  vcl::Guard([] { LoadSettings(); });
  frmPlay->Show();
  frmPlay->flash->Stop();
  frmPlay->flash->StopPlay();
}

// In every ending a settings file that cannot be written is reported and the ending goes
// on: the volume is put back and the program ends.
void TfrmMain::FormCloseQuery(vcl::TObject*, bool&) {
  vcl::Guard(SaveCheckedQuality);
  SetMasterVolume(SavedVolume);
}

void TfrmMain::FormClose(vcl::TObject*, vcl::TCloseAction&) {
  vcl::Guard(SaveCheckedQuality);
  SetMasterVolume(SavedVolume);
}

void TfrmMain::FormDestroy(vcl::TObject*) {
  vcl::Guard(SaveCheckedQuality);
  SetMasterVolume(SavedVolume);
}

void TfrmMain::N4Click(vcl::TObject*) {
  SetMasterVolume(SavedVolume);
  vcl::Guard(SaveCheckedQuality);
  vcl::Application->Terminate();
}

// ---------------------------------------------------------------------------------------
// Opening files and the side windows

void TfrmMain::N2Click(vcl::TObject*) {
  if (op->Execute()) {
    ForgetPlayheadAfter forget(FpsLoops);
    OpenMovieFile(op->FileName());
  } else {
    ArrangeWindows();
  }
}

void TfrmMain::ToolButton8Click(vcl::TObject*) { ShowForm(frmList); }

void TfrmMain::N7Click(vcl::TObject*) { ShowForm(frmAbout); }

void TfrmMain::URL1Click(vcl::TObject*) { ShowForm(frmurl); }

// ---------------------------------------------------------------------------------------
// Transport and position tracking

void TfrmMain::ToolButton2Click(vcl::TObject*) {
  Timer1->SetEnabled(true);
  Timer2->SetEnabled(true);
  tgenie->SetEnabled(CheckBox2->Checked());
  if (auto* flash = Control()) {
    flash->Play();
  }
}

void TfrmMain::ToolButton3Click(vcl::TObject*) {
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  tgenie->SetEnabled(false);
  if (auto* flash = Control()) {
    flash->Stop();
  }
}

void TfrmMain::ToolButton1Click(vcl::TObject*) {
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  tgenie->SetEnabled(false);
  auto* flash = Control();
  if (!flash) {
    return;
  }
  Seek(*flash, 0);
  flash->Stop();
  trk->SetPosition(flash->CurrentFrame());
}

void TfrmMain::ToolButton5Click(vcl::TObject*) {
  auto* flash = Control();
  if (!flash) {
    return;
  }
  Seek(*flash, 0);
  flash->Play();
  trk->SetPosition(flash->CurrentFrame());
}

void TfrmMain::ToolButton4Click(vcl::TObject*) {
  auto* flash = Control();
  if (!flash) {
    return;
  }
  // The frame numbered FrameCount, one past the last: the control settles it.
  Seek(*flash, flash->FrameCount());
  trk->SetPosition(flash->CurrentFrame());
}

void TfrmMain::Button1Click(vcl::TObject*) {
  auto* flash = Control();
  if (!flash) {
    return;
  }
  Seek(*flash, Add32(flash->CurrentFrame(), -1));
  trk->SetPosition(flash->CurrentFrame());
}

void TfrmMain::Button2Click(vcl::TObject*) {
  auto* flash = Control();
  if (!flash) {
    return;
  }
  Seek(*flash, Add32(flash->CurrentFrame(), 1));
  trk->SetPosition(flash->CurrentFrame());
}

void TfrmMain::trkChange(vcl::TObject*) {
  if (SyncingTrackbar) {
    // The position timer moved the trackbar to the playing frame: no seek.
    SyncingTrackbar = false;
  } else {
    LetMessagesRun();
    // The target is read after the messages ran: a tick among them may have moved it.
    if (auto* flash = Control()) {
      Seek(*flash, trk->Position());
    }
  }
  lblCur->SetCaption(std::to_string(trk->Position()) + " / " + std::to_string(trk->Max()));
}

void TfrmMain::Timer1Timer(vcl::TObject*) {
  LetMessagesRun();
  auto* flash = Control();
  if (flash && flash->Playing()) {
    LetMessagesRun();
    {
      SyncingScope syncing;
      const std::int32_t frame = flash->CurrentFrame();
      FpsLoops.Observe(frame, [flash] { return flash->FrameCount(); });
      trk->SetPosition(frame);
    }
    LetMessagesRun();
    LetMessagesRun();
  }
  LetMessagesRun();
}

void TfrmMain::Timer2Timer(vcl::TObject*) {
  LetMessagesRun();
  auto* flash = Control();
  if (flash && flash->Playing()) {
    const std::int32_t previous = LastFrame;
    LastFrame = flash->CurrentFrame();
    FpsLoops.Observe(LastFrame, [flash] { return flash->FrameCount(); });
    // Across a loop the frame count of the movie is added, so a looping movie reads right.
    const std::int32_t count = Add32(Sub32(LastFrame, previous), FpsLoops.Take());
    LetMessagesRun();
    lblfps->SetCaption(std::to_string(count) + " fps");
    LetMessagesRun();
  }
  LetMessagesRun();
}

// ---------------------------------------------------------------------------------------
// Play Genie

void TfrmMain::CheckBox2Click(vcl::TObject*) { tgenie->SetEnabled(CheckBox2->Checked()); }

void TfrmMain::tgenieTimer(vcl::TObject*) {
  auto* flash = Control();
  if (!flash || flash->Movie().isEmpty()) {
    return;
  }
  if (flash->Playing()) {
    return;
  }
  Seek(*flash, Add32(flash->CurrentFrame(), 1));
  trk->SetPosition(flash->CurrentFrame());
  ToolButton2Click(this);
}

// ---------------------------------------------------------------------------------------
// Quality

void TfrmMain::RadioButton1Click(vcl::TObject*) {
  if (auto* flash = Control()) {
    flash->SetQuality2(QStringLiteral("Low"));
  }
  SaveSettings("3");
}

void TfrmMain::RadioButton2Click(vcl::TObject*) {
  if (auto* flash = Control()) {
    flash->SetQuality2(QStringLiteral("Medium"));
  }
  SaveSettings("2");
}

void TfrmMain::RadioButton3Click(vcl::TObject*) {
  if (auto* flash = Control()) {
    flash->SetQuality2(QStringLiteral("Best"));
  }
  SaveSettings("1");
}

// ---------------------------------------------------------------------------------------
// Master volume

void TfrmMain::volChange(vcl::TObject*) {
  if (CheckBox1->Checked()) {
    return;
  }
  SetMasterVolume(kFullVolume - static_cast<win::DWORD>(vol->Value()));
}

void TfrmMain::CheckBox1Click(vcl::TObject*) {
  if (CheckBox1->Checked()) {
    SetMasterVolume(0);
  } else {
    SetMasterVolume(kFullVolume - static_cast<win::DWORD>(vol->Value()));
  }
}
