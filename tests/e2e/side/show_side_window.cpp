// Shows one of the side windows as the program creates it, for screenshots under an X
// server: show_side_window playlist|url|about [seconds]. The playlist gets a few entries,
// the URL box a typed address, the first link the mouse over it.
#include <QApplication>
#include <QEnterEvent>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/frmPl.h"
#include "vcl/application.h"
#include "win/scripted_mixer.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s playlist|url|about|url-collapsed [seconds]\n", argv[0]);
    return 2;
  }
  const std::string which = argv[1];
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  vcl::TApplication app(argc, argv);
  vcl::Application->SetTitle("Vellory's Flash Player");
  win::ScriptedMixer mixer;  // the screenshots need no sound card
  win::SetMixerBackend(&mixer);
  vcl::Application->CreateForm(frmMain);
  vcl::Application->CreateForm(frmPlay);
  vcl::Application->CreateForm(frmAbout);
  vcl::Application->CreateForm(frmurl);
  vcl::Application->CreateForm(frmList);

  if (which == "playlist") {
    frmList->lst->Items().AddStrings(std::vector<std::string>{"/home/user/Мультфильмы/Ёжик в тумане.swf",
                                                              "/home/user/Игры/GAME.EXE", "",
                                                              "/media/cdrom/intro.swf"});
    frmList->Show();
    frmList->lst->SetSelected(1, true);
    frmList->lst->SetSelected(3, true);
  } else if (which == "url" || which == "url-collapsed") {
    frmurl->Edit1->SetText("http://127.0.0.1:8080/cartoon.swf");
    frmurl->Show();
    if (which == "url-collapsed") frmurl->glGroupBox1->Collapse();
  } else if (which == "about") {
    frmAbout->Show();
    QTimer::singleShot(300, [] {
      QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
      QApplication::sendEvent(frmAbout->glStaticText1, &enter);
    });
  } else {
    std::fprintf(stderr, "unknown window %s\n", which.c_str());
    return 2;
  }
  QTimer::singleShot(seconds * 1000, [] { QApplication::quit(); });
  QApplication::exec();
  vcl::Application->DestroyForms();
  win::SetMixerBackend(nullptr);
  return 0;
}
