#include "forms/Unit1.h"

#include "forms/Unit2.h"
#include "forms/product.h"
#include "loading/OpenMovieFile.h"
#include "vcl/application.h"
#include "vcl/control.h"
#include "vcl/fonts.h"

TfrmPlay* frmPlay = nullptr;

namespace {

FlashFactory& Factory() {
  static FlashFactory factory;
  return factory;
}

}  // namespace

void SetFlashFactory(FlashFactory factory) { Factory() = std::move(factory); }

TfrmPlay::TfrmPlay(QWidget* parent) : vcl::TForm(parent) {
  SetName("frmPlay");
  SetCaption(kProductCaption);
  SetBounds(229, 183, 500, 400);
  SetPosition(vcl::poScreenCenter);
  SetFontSpec("MS Sans Serif", 8);
  SetColor(palette().color(QPalette::Button));

  XPMenu1 = new TXPMenu(this, "XPMenu1");
  XPMenu1->SetFont(vcl::DesignFont("Tahoma", 8));

  QWidget* client = ClientArea();
  flash = Factory() ? Factory()(client) : new TShockwaveFlash(client);
  flash->setObjectName(QStringLiteral("flash"));
  flash->setAccessibleName(QStringLiteral("flash"));
  flash->setFocusPolicy(Qt::StrongFocus);
  vcl::SetAlign(flash, vcl::alClient);

  OnShow = [this](vcl::TObject* s) { FormShow(s); };
  OnResize = [this](vcl::TObject* s) { FormResize(s); };
  OnClose = [this](vcl::TObject* s, vcl::TCloseAction& a) { FormClose(s, a); };
}

TfrmPlay::~TfrmPlay() {
  if (frmPlay == this) {
    frmPlay = nullptr;
  }
}

void TfrmPlay::FormShow(vcl::TObject*) {
  if (!HasStartMovie) {
    return;
  }
  ForgetPlayheadAfter forget(FpsLoops);
  flash->SetMovie(vcl::ToQ(StartMovie));
  if (frmMain) {
    SizeTrackbarToMovie(*flash, *frmMain->trk);
  }
}

void TfrmPlay::FormResize(vcl::TObject*) {
  vcl::Application->ProcessMessages();
  flash->RunPrimaryVerb();
  vcl::Application->ProcessMessages();
}

void TfrmPlay::FormClose(vcl::TObject*, vcl::TCloseAction&) { vcl::Application->Terminate(); }
