#pragma once
// The main window: transport tool bar, position trackbar and readouts, the "Дополнительно"
// group (frame steps, quality, Play Genie), the volume group, the menu, the open dialog and
// the three timers.
#include <cstdint>
#include <string>

// menus.h and form.h hold QPointers of these; they need the full types.
#include <QMenu>
#include <QMenuBar>

#include "components/gl_group_box.h"
#include "components/slider.h"
#include "components/xp_menu.h"
#include "forms/loop_count.h"
#include "vcl/buttons.h"
#include "vcl/checks.h"
#include "vcl/file_dialogs.h"
#include "vcl/form.h"
#include "vcl/image_list.h"
#include "vcl/labels.h"
#include "vcl/menus.h"
#include "vcl/timer.h"
#include "vcl/tool_bar.h"
#include "vcl/trackbar.h"

class TfrmMain : public vcl::TForm {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  vcl::TToolBar* ToolBar1 = nullptr;
  vcl::TToolButton* ToolButton1 = nullptr;  // "Стоп"
  vcl::TToolButton* ToolButton2 = nullptr;  // "Играть"
  vcl::TToolButton* ToolButton3 = nullptr;  // "Пауза"
  vcl::TToolButton* ToolButton4 = nullptr;  // "В Конец"
  vcl::TToolButton* ToolButton5 = nullptr;  // "В Начало"
  vcl::TToolButton* ToolButton6 = nullptr;  // separator
  vcl::TToolButton* ToolButton7 = nullptr;  // separator
  vcl::TToolButton* ToolButton8 = nullptr;  // "Плейлист"
  vcl::TTrackBar* trk = nullptr;
  vcl::TStaticText* lblCur = nullptr;
  vcl::TStaticText* lblfps = nullptr;
  TglGroupBox* glGroupBox1 = nullptr;  // "Дополнительно"
  TglGroupBox* glGroupBox2 = nullptr;  // "Качество"
  TglGroupBox* glGroupBox3 = nullptr;  // "Громкость"
  vcl::TButton* Button1 = nullptr;
  vcl::TButton* Button2 = nullptr;
  vcl::TRadioButton* RadioButton1 = nullptr;  // "Низкое"
  vcl::TRadioButton* RadioButton2 = nullptr;  // "Среднее"
  vcl::TRadioButton* RadioButton3 = nullptr;  // "Высокое"
  vcl::TCheckBox* CheckBox1 = nullptr;        // mute
  vcl::TCheckBox* CheckBox2 = nullptr;        // Play Genie switch
  vcl::TStaticText* StaticText1 = nullptr;
  vcl::TLabel* Label1 = nullptr;
  vcl::TLabel* Label2 = nullptr;
  TSlider_* vol = nullptr;
  vcl::TImageList* ImageList1 = nullptr;
  TXPMenu* XPMenu1 = nullptr;
  vcl::TMainMenu* MainMenu1 = nullptr;
  vcl::TMenuItem* N1 = nullptr;
  vcl::TMenuItem* N2 = nullptr;
  vcl::TMenuItem* N3 = nullptr;
  vcl::TMenuItem* N4 = nullptr;
  vcl::TMenuItem* N5 = nullptr;
  vcl::TMenuItem* N6 = nullptr;
  vcl::TMenuItem* N7 = nullptr;
  vcl::TMenuItem* URL1 = nullptr;
  vcl::TMenuItem* HTML1 = nullptr;
  vcl::TOpenDialog* op = nullptr;
  vcl::TTimer* Timer1 = nullptr;
  vcl::TTimer* Timer2 = nullptr;
  vcl::TTimer* tgenie = nullptr;

  // Creation, first show and the endings.
  void FormCreate(vcl::TObject* Sender);
  void FormShow(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
  void FormDestroy(vcl::TObject* Sender);
  void N4Click(vcl::TObject* Sender);

  // Opening files and the side windows.
  void N2Click(vcl::TObject* Sender);
  void ToolButton8Click(vcl::TObject* Sender);
  void N7Click(vcl::TObject* Sender);
  void URL1Click(vcl::TObject* Sender);

  // Transport and position tracking.
  void ToolButton2Click(vcl::TObject* Sender);
  void ToolButton3Click(vcl::TObject* Sender);
  void ToolButton1Click(vcl::TObject* Sender);
  void ToolButton5Click(vcl::TObject* Sender);
  void ToolButton4Click(vcl::TObject* Sender);
  void Button1Click(vcl::TObject* Sender);
  void Button2Click(vcl::TObject* Sender);
  void trkChange(vcl::TObject* Sender);
  void Timer1Timer(vcl::TObject* Sender);
  void Timer2Timer(vcl::TObject* Sender);

  // Play Genie.
  void CheckBox2Click(vcl::TObject* Sender);
  void tgenieTimer(vcl::TObject* Sender);

  // Quality.
  void RadioButton1Click(vcl::TObject* Sender);
  void RadioButton2Click(vcl::TObject* Sender);
  void RadioButton3Click(vcl::TObject* Sender);

  // Master volume.
  void volChange(vcl::TObject* Sender);
  void CheckBox1Click(vcl::TObject* Sender);

 private:
  void BuildToolBar();
  void BuildExtraGroup();
  void BuildVolumeGroup();
  void BuildMenu();
};

extern TfrmMain* frmMain;

// Program-wide state of the main window's unit.
extern bool SyncingTrackbar;       // the position timer is moving the trackbar
extern std::int32_t LastFrame;     // the frame seen at the fps timer's latest reading
extern std::uint32_t SavedVolume;  // the master volume to put back at exit
extern LoopCount FpsLoops;         // loops of the movie between two fps readings

// Calls SaveSettings with the code of whichever quality button is checked (at most one);
// writes nothing when none is.
void SaveCheckedQuality();
