/*
 * Sends each message box or file dialog either to an installed handler or to a real Qt dialog.
 * Both kinds have one handler slot for the whole process, looked up on each call, and an empty
 * slot means the Qt dialog runs. The setters swap a slot and hand back its old content, so nested
 * scopes can restore handlers in reverse order. The Qt dialogs block in exec(), so those calls
 * belong on the GUI thread once the application object exists.
 */
#include "vcl/dialogs_seam.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "vcl/control.h"
#include "vcl/file_dialogs.h"

namespace vcl {

namespace {

// The slot is a local static, built on first use, so a handler can be installed even during static
// initialisation elsewhere. Returning a reference lets the setter replace it in place.
MessageBoxHandler& BoxHandler() {
  static MessageBoxHandler h;
  return h;
}

FileDialogHandler& FileHandler() {
  static FileDialogHandler h;
  return h;
}

int RealMessageBox(const MessageBoxRequest& r) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(ToQ(r.title));
  box.setText(ToQ(r.text));
  switch (r.icon) {
    case MsgIcon::None:
      box.setIcon(QMessageBox::NoIcon);
      break;
    case MsgIcon::Stop:
      box.setIcon(QMessageBox::Critical);
      break;
    case MsgIcon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case MsgIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MsgIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
  }
  struct B {
    QMessageBox::StandardButton qt;
    int id;
  };
  // Order matters in these lists: the first entry becomes the default button and also the
  // last-resort answer below.
  std::vector<B> buttons;
  switch (r.buttons) {
    case MsgButtons::OK:
      buttons = {{QMessageBox::Ok, idOK}};
      break;
    case MsgButtons::OKCancel:
      buttons = {{QMessageBox::Ok, idOK}, {QMessageBox::Cancel, idCancel}};
      break;
    case MsgButtons::YesNo:
      buttons = {{QMessageBox::Yes, idYes}, {QMessageBox::No, idNo}};
      break;
    case MsgButtons::YesNoCancel:
      buttons = {{QMessageBox::Yes, idYes}, {QMessageBox::No, idNo}, {QMessageBox::Cancel, idCancel}};
      break;
    case MsgButtons::RetryCancel:
      buttons = {{QMessageBox::Retry, idRetry}, {QMessageBox::Cancel, idCancel}};
      break;
    case MsgButtons::AbortRetryIgnore:
      buttons = {
          {QMessageBox::Abort, idAbort}, {QMessageBox::Retry, idRetry}, {QMessageBox::Ignore, idIgnore}};
      break;
  }
  QMessageBox::StandardButtons set;
  for (const auto& b : buttons) set |= b.qt;
  box.setStandardButtons(set);
  box.setDefaultButton(buttons.front().qt);
  // exec() gives Qt's StandardButton value, not one of our ids, so the list maps it back:
  // QMessageBox::Yes becomes idYes, 6.
  const int result = box.exec();
  for (const auto& b : buttons)
    if (result == b.qt) return b.id;
  // Closed without a button: the platform answers Cancel where there is one, else OK.
  for (const auto& b : buttons)
    if (b.id == idCancel) return idCancel;
  return buttons.front().id;
}

bool RealFileDialog(FileDialogRequest& r) {
  QFileDialog dlg(QApplication::activeWindow());
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setOption(QFileDialog::HideNameFilterDetails, true);
  if (!r.title.empty()) dlg.setWindowTitle(ToQ(r.title));
  const QStringList filters = ParseFilter(r.filter);
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    // The request counts from 1, Qt's list from 0: with two filters, 2 selects entry 1, while 0 or
    // 3 falls back to entry 0.
    const int index = (r.filterIndex >= 1 && r.filterIndex <= filters.size()) ? r.filterIndex - 1 : 0;
    dlg.selectNameFilter(filters[index]);
  }
  if (!r.initialDir.empty()) dlg.setDirectory(ToQ(r.initialDir));
  if (!r.defaultExt.empty()) dlg.setDefaultSuffix(ToQ(r.defaultExt));
  if (!r.fileName.empty()) dlg.selectFile(ToQ(r.fileName));
  if (r.kind == FileDialogKind::Save) {
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting unless told not to, so the option bit is inverted here.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !(r.options & ofOverwritePrompt));
  } else {
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    if (r.options & ofAllowMultiSelect)
      dlg.setFileMode((r.options & ofFileMustExist) ? QFileDialog::ExistingFiles
                                                    : QFileDialog::ExistingFiles);
    else
      dlg.setFileMode((r.options & ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }
  dlg.setSizeGripEnabled(true);
  // Cancelling returns before the request is touched, so its files and filterIndex keep their old
  // values.
  if (dlg.exec() != QDialog::Accepted) return false;
  r.files.clear();
  for (const QString& f : dlg.selectedFiles()) r.files.push_back(FromQ(f));
  if (!filters.isEmpty()) {
    // Back to counting from 1. indexOf finds the first match, so identical filters report the
    // earlier position; with no match the index stays as it was.
    const int i = filters.indexOf(dlg.selectedNameFilter());
    if (i >= 0) r.filterIndex = i + 1;
  }
  return !r.files.empty();
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  MessageBoxHandler previous = std::move(BoxHandler());
  BoxHandler() = std::move(handler);
  return previous;
}

// A handler's answer is returned as it is, without a check that the id belongs to the requested
// buttons.
int ShowMessageBox(const MessageBoxRequest& request) {
  if (BoxHandler()) return BoxHandler()(request);
  return RealMessageBox(request);
}

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
  FileDialogHandler previous = std::move(FileHandler());
  FileHandler() = std::move(handler);
  return previous;
}

bool RunFileDialog(FileDialogRequest& request) {
  if (FileHandler()) return FileHandler()(request);
  return RealFileDialog(request);
}

}  // namespace vcl
