#pragma once
// The player window: hosts the movie control, loads the movie named on the command line at
// its first show, and ends the program when it is closed.
#include <functional>
#include <string>

// menus.h and form.h hold QPointers of these; they need the full types.
#include <QMenu>
#include <QMenuBar>

#include "components/xp_menu.h"
#include "flash/TShockwaveFlash.h"
#include "vcl/form.h"

class TfrmPlay : public vcl::TForm {
  Q_OBJECT
 public:
  explicit TfrmPlay(QWidget* parent = nullptr);
  ~TfrmPlay() override;

  TXPMenu* XPMenu1 = nullptr;
  TShockwaveFlash* flash = nullptr;
  bool HasStartMovie = false;
  std::string StartMovie;

  void FormShow(vcl::TObject* Sender);
  void FormResize(vcl::TObject* Sender);
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
};

extern TfrmPlay* frmPlay;

// What makes the movie control of a new player window; the control is parented to the
// window's client area. Empty (the default): the real control. Tests put a scripted one in.
using FlashFactory = std::function<TShockwaveFlash*(QWidget* parent)>;
void SetFlashFactory(FlashFactory factory);
