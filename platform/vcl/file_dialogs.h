// Open and save dialogs, run through the dialogs seam (vcl/dialogs_seam.h).
//   op = new vcl::TOpenDialog(this, "op");
//   op->SetFilter("Flash ролики (*.swf)|*.swf|Все файлы (*.*)|*.*");
//   op->SetOptions(vcl::ofHideReadOnly | vcl::ofPathMustExist | vcl::ofFileMustExist |
//                  vcl::ofEnableSizing);
//   if (op->Execute()) use(op->FileName());        // full path
//   multi-select (ofAllowMultiSelect): op->Files() holds every chosen full path.
// The real dialog is Qt's own (non-native) file dialog; "*.*" lists every file.
#pragma once

#include <QObject>
#include <string>

#include "vcl/dialogs_seam.h"
#include "vcl/object.h"
#include "vcl/strings.h"

namespace vcl {

class TOpenDialog : public QObject, public TObject {
  Q_OBJECT
 public:
  explicit TOpenDialog(QObject* owner, const std::string& name = {});

  std::string Filter() const { return filter_; }
  void SetFilter(const std::string& f) { filter_ = f; }
  int FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int i) { filterIndex_ = i; }
  TOpenOptions Options() const { return options_; }
  void SetOptions(TOpenOptions o) { options_ = o; }
  std::string DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const std::string& e) { defaultExt_ = e; }
  std::string InitialDir() const { return initialDir_; }
  void SetInitialDir(const std::string& d) { initialDir_ = d; }
  std::string Title() const { return title_; }
  void SetTitle(const std::string& t) { title_ = t; }
  std::string FileName() const { return fileName_; }
  void SetFileName(const std::string& f) { fileName_ = f; }
  const TStrings& Files() const { return files_; }

  // True when the user confirmed; FileName() and Files() then hold the choice.
  bool Execute();

 protected:
  FileDialogKind kind_ = FileDialogKind::Open;

 private:
  std::string filter_;
  int filterIndex_ = 1;
  TOpenOptions options_ = ofHideReadOnly | ofEnableSizing;
  std::string defaultExt_;
  std::string initialDir_;
  std::string title_;
  std::string fileName_;
  TStringList files_;
};

class TSaveDialog : public TOpenDialog {
  Q_OBJECT
 public:
  explicit TSaveDialog(QObject* owner, const std::string& name = {});
};

// "text|pattern|text|pattern" -> Qt name filters ("text (patterns)"), "*.*" as "*".
QStringList ParseFilter(const std::string& filter);

}  // namespace vcl
