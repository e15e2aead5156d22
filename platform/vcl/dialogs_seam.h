// The one path through which every message box and common file dialog passes.
// Without a handler the real Qt dialogs run (modal, with their own event loop, so
// timers keep ticking underneath). Tests install a handler to observe and answer:
//   vcl::ScopedMessageBoxHandler h([&](const vcl::MessageBoxRequest& r) {
//       seen.push_back(r); return vcl::idOK; });
//   vcl::ScopedFileDialogHandler f([&](vcl::FileDialogRequest& r) {
//       r.files = {"/tmp/a.swf"}; return true; });   // false = cancelled
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vcl {

enum class MsgIcon { None, Stop, Warning, Information, Question };
enum class MsgButtons { OK, OKCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

// The platform's button identifiers; a message box returns one of them.
enum MsgResult : int { idOK = 1, idCancel = 2, idAbort = 3, idRetry = 4, idIgnore = 5, idYes = 6, idNo = 7 };

struct MessageBoxRequest {
  std::string title;  // UTF-8
  std::string text;   // UTF-8
  MsgIcon icon = MsgIcon::None;
  MsgButtons buttons = MsgButtons::OK;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Installs a handler (empty = real dialogs again); returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
// Shows a message box through the seam and returns the button pressed.
int ShowMessageBox(const MessageBoxRequest& request);

// Option bits of the open and save dialogs.
enum TOpenOption : unsigned {
  ofReadOnly = 1u << 0,
  ofOverwritePrompt = 1u << 1,
  ofHideReadOnly = 1u << 2,
  ofNoChangeDir = 1u << 3,
  ofAllowMultiSelect = 1u << 4,
  ofPathMustExist = 1u << 5,
  ofFileMustExist = 1u << 6,
  ofCreatePrompt = 1u << 7,
  ofNoValidate = 1u << 8,
  ofEnableSizing = 1u << 9,
};
using TOpenOptions = unsigned;

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
  // In: the dialog's settings as the program gave them.
  FileDialogKind kind = FileDialogKind::Open;
  std::string title;    // empty: the platform's default title
  std::string filter;   // "text|pattern|text|pattern", patterns separated by ';'
  int filterIndex = 1;  // 1-based
  std::string initialDir;
  std::string defaultExt;  // without the dot; empty: none
  std::string fileName;    // the name last chosen (pre-filled)
  TOpenOptions options = 0;
  // Out: what the user chose. `files` holds full paths; for a single selection one entry.
  std::vector<std::string> files;
};

using FileDialogHandler = std::function<bool(FileDialogRequest&)>;

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);
// Runs a file dialog through the seam; true when the user confirmed (request.files filled).
bool RunFileDialog(FileDialogRequest& request);

// RAII helpers for tests: install for a scope, restore the previous handler after.
class ScopedMessageBoxHandler {
 public:
  explicit ScopedMessageBoxHandler(MessageBoxHandler h) : previous_(SetMessageBoxHandler(std::move(h))) {}
  ~ScopedMessageBoxHandler() { SetMessageBoxHandler(std::move(previous_)); }
  ScopedMessageBoxHandler(const ScopedMessageBoxHandler&) = delete;
  ScopedMessageBoxHandler& operator=(const ScopedMessageBoxHandler&) = delete;

 private:
  MessageBoxHandler previous_;
};

class ScopedFileDialogHandler {
 public:
  explicit ScopedFileDialogHandler(FileDialogHandler h) : previous_(SetFileDialogHandler(std::move(h))) {}
  ~ScopedFileDialogHandler() { SetFileDialogHandler(std::move(previous_)); }
  ScopedFileDialogHandler(const ScopedFileDialogHandler&) = delete;
  ScopedFileDialogHandler& operator=(const ScopedFileDialogHandler&) = delete;

 private:
  FileDialogHandler previous_;
};

}  // namespace vcl
