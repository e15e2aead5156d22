// TForm: a top-level window as the form library knows it. Derive a form class from it,
// create its controls in the constructor with `this` as their parent, bind events there:
//   class TfrmMain : public vcl::TForm {
//   public:
//       explicit TfrmMain(QWidget* parent = nullptr) : TForm(parent) {
//           SetName("frmMain"); SetCaption("..."); SetBounds(199, 105, 505, 175);
//           trk = new vcl::TTrackBar(this, "trk");  trk->SetBounds(0, 40, 409, 33);
//           OnShow = [this](vcl::TObject* s) { FormShow(s); };
//       }
//   };
// Geometry: Left/Top/Width/Height are the outer frame (title bar and borders included);
// controls stand in client coordinates. The client area lies under the menu bar: vcl
// controls created with the form as parent go there by themselves; plain Qt widgets must
// be created with ClientArea() as their parent (vcl::SetAlign(w, vcl::alClient) makes one
// fill the client area).
// Events raised by the window system (show, resize, close box, destroy) run guarded.
#pragma once

#include <QFont>
#include <QMenuBar>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "vcl/object.h"

namespace vcl {

class TMainMenu;

enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : unsigned { biSystemMenu = 1u, biMinimize = 2u, biMaximize = 4u, biHelp = 8u };
using TBorderIcons = unsigned;
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm : public QWidget, public TObject {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  std::string Name() const;
  void SetName(const std::string& name);
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  // Outer frame.
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  void SetBounds(int left, int top, int width, int height);

  // Client area (below the menu bar, inside the frame).
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int v);
  void SetClientHeight(int v);
  void SetClientSize(int width, int height);
  QWidget* ClientArea() const { return client_; }

  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }

  // On: the client area fits the extent (right and bottom edges) of the visible controls.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  // Re-fits an auto-sized form now (controls call it when they move, resize, show, hide).
  void AdjustSize();

  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons);
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);

  // The designed font, e.g. SetFontSpec("MS Sans Serif", 8) (mapped, see vcl/fonts.h).
  void SetFontSpec(const std::string& family, int points, bool bold = false);
  QFont Font() const { return font(); }
  void SetFont(const QFont& f) { setFont(f); }
  void SetColor(const QColor& c);
  void SetIcon(const QIcon& icon) { setWindowIcon(icon); }

  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* menu);

  // Shows the window (the first show applies Position) and raises it. A form shown while
  // another one's show is under way (from its OnShow) ends in front of it and active, once
  // that window has appeared.
  void Show();
  void Hide();
  bool Visible() const { return isVisible(); }
  void SetVisible(bool v) { v ? Show() : Hide(); }
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool v) { setEnabled(v); }
  void BringToFront();
  // Activates the window; EInvalidOperation when it is hidden or disabled; nothing when it
  // is the active window already.
  void SetFocus();
  bool Active() const;
  QWidget* ActiveControl() const;

  // OnCloseQuery(CanClose) -> OnClose(Action, caHide by default) -> Terminate for the main
  // form, Hide for any other (caNone: nothing; caMinimize: minimise; caFree: hide).
  // Called from code, exceptions reach the caller; the close box runs it guarded.
  void Close();

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnResize;  // only when the size changes, not on a move
  TNotifyEvent OnActivate;

  // For the application object.
  void DoCreate();
  void DoDestroy();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QMargins FrameMargins() const;
  void PlaceCentred(const QMargins& frame);
  void BringToFrontOnceExposed(TForm* front);
  void RecentreOnceFramed();
  int MenuHeight() const;
  void LayoutClient();
  void ApplyWindowFlags();
  void ApplyFixedSize();

  QWidget* client_ = nullptr;
  QPointer<QMenuBar> menuBar_;
  TMainMenu* menu_ = nullptr;
  std::string caption_;
  TPosition position_ = poDesigned;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  bool autoSize_ = false;
  bool shownOnce_ = false;
  bool centredByGuess_ = false;  // centred with the standard frame; the real one may differ
  QPointer<TForm> frontClaim_;   // shown from inside this form's show: goes in front of it
  bool inClose_ = false;
  bool adjusting_ = false;
  QSize lastSize_;
};

// The widget that vcl controls created with `parent` really hang on: a form's client area,
// otherwise `parent` itself.
QWidget* ClientParent(QWidget* parent);
// The form a widget stands on, or nullptr.
TForm* ParentForm(const QWidget* w);
// Asks the form under w to re-fit when it is auto-sized.
void RequestAutoSize(QWidget* w);

}  // namespace vcl
