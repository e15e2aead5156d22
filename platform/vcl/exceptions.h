// The form library's exception classes and their fixed message wording.
//   throw vcl::EFOpenError(path);            // "Cannot open file <path>"
//   catch (const vcl::Exception& e) { e.Message(); }
// An exception that escapes an event handler is shown by TApplication::HandleException.
#pragma once

#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message);
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// "List index out of bounds (%d)"
class EStringListError : public Exception {
 public:
  explicit EStringListError(int index);
  using Exception::Exception;
};

// "Cannot open file %s"
class EFOpenError : public Exception {
 public:
  explicit EFOpenError(const std::string& fileName);
};

// "Cannot create file %s"
class EFCreateError : public Exception {
 public:
  explicit EFCreateError(const std::string& fileName);
};

// "Stream read error" / "Stream write error": the file opened but the transfer failed.
class EReadError : public Exception {
 public:
  EReadError();
};
class EWriteError : public Exception {
 public:
  EWriteError();
};

// Default text: "Cannot focus a disabled or invisible window"
class EInvalidOperation : public Exception {
 public:
  EInvalidOperation();
  using Exception::Exception;
};

// Default text: "Unable to insert a line"
class EOutOfResources : public Exception {
 public:
  EOutOfResources();
  using Exception::Exception;
};

inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SFOpenError = "Cannot open file %s";
inline constexpr const char* SFCreateError = "Cannot create file %s";
inline constexpr const char* SCannotFocus = "Cannot focus a disabled or invisible window";
inline constexpr const char* SInsertLineError = "Unable to insert a line";

}  // namespace vcl
