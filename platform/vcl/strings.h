// TStrings / TStringList: ordered lists of 8-bit strings (UTF-8 bytes, kept exactly).
//   vcl::TStringList l;  l.Add("a");  l.SaveToFile(path);   // "a\r\n"
//   l.LoadFromFile(path);       // EFOpenError "Cannot open file <path>" when it cannot open
//   l[5];                       // EStringListError "List index out of bounds (5)"
// Text form: every line followed by CR LF. Reading: CR, LF and CR LF each end a line; a line
// end at the very end adds no empty line; a NUL byte ends the text.
// SaveToFile replaces the file in one step (a temporary file beside it, renamed over it), so
// a reader sees the old content or the new one; EFCreateError "Cannot create file <path>"
// when the folder cannot be written or the file has no write bit at all (even for root).
// LoadFromFile refuses a file holding a NUL byte (Exception "Cannot open file <path>: it
// holds a NUL byte ..."), so no line is lost unseen; NulByte::EndsText keeps the text rule
// for a file whose format says so (the settings file).
// TListBox::Items() is a TStrings too; its changes show in the list box.
#pragma once

#include <string>
#include <vector>

#include "vcl/object.h"

namespace vcl {

// What a write does with a symbolic link at the target name: write the file it points to
// (a user's own link to a list they keep elsewhere), or replace the link itself (a program's
// own file, where a link is nothing the program made).
enum class LinkAtTarget { Follow, Replace };

// What LoadFromFile does with a NUL byte in the file: refuse the file, or end the text there.
enum class NulByte { Refuse, EndsText };

class TStrings : public TObject {
 public:
  ~TStrings() override = default;

  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;              // EStringListError when out of range
  virtual void Put(int index, const std::string& s) = 0;     // EStringListError when out of range
  virtual void Insert(int index, const std::string& s) = 0;  // 0..Count()
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  // Bulk paths (one step for a bound list box): replace every line, or append lines.
  virtual void SetLines(std::vector<std::string> lines);
  virtual void AppendLines(const std::vector<std::string>& lines);

  std::string Strings(int index) const { return Get(index); }
  std::string operator[](int index) const { return Get(index); }
  int Add(const std::string& s);
  void AddStrings(const TStrings& other);
  void AddStrings(const std::vector<std::string>& lines);
  void Assign(const TStrings& other);
  int IndexOf(const std::string& s) const;  // exact byte comparison; -1 when absent
  void Exchange(int a, int b);
  std::vector<std::string> ToVector() const;

  // Batching: between BeginUpdate and the matching EndUpdate a bound list box repaints once.
  virtual void BeginUpdate() { ++updateCount_; }
  virtual void EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
  }
  int UpdateCount() const { return updateCount_; }

  std::string Text() const;
  void SetText(const std::string& text);

  // Empties the list only once the file is open; then appends its lines.
  void LoadFromFile(const std::string& fileName, NulByte nul = NulByte::Refuse);
  void SaveToFile(const std::string& fileName, LinkAtTarget links = LinkAtTarget::Follow) const;

  // The line splitting of SetText, for callers that read files their own way.
  static std::vector<std::string> SplitLines(const std::string& text);

 private:
  int updateCount_ = 0;
};

class TStringList : public TStrings {
 public:
  TStringList() = default;
  explicit TStringList(std::vector<std::string> lines) : items_(std::move(lines)) {}
  TStringList(const TStringList& other) : TStrings(), items_(other.items_) {}
  TStringList& operator=(const TStringList& other) {
    items_ = other.items_;
    return *this;
  }

  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override { items_.clear(); }
  void SetLines(std::vector<std::string> lines) override { items_ = std::move(lines); }
  void AppendLines(const std::vector<std::string>& lines) override {
    items_.insert(items_.end(), lines.begin(), lines.end());
  }

  const std::vector<std::string>& Items() const { return items_; }

 private:
  void Check(int index) const;
  std::vector<std::string> items_;
};

// Writes bytes to fileName in one replacing step (see SaveToFile). EFCreateError when the
// file cannot be created, EWriteError when writing fails; the old file then stays.
// The temporary file is created exclusively (never through a link) and holds a lock while
// it is written; a failed write names the file and the cause on stderr.
void WriteFileReplacing(const std::string& fileName, const std::string& bytes,
                        LinkAtTarget links = LinkAtTarget::Follow);
// Removes the temporary files that a killed WriteFileReplacing(fileName, ...) left beside
// fileName: this user's, not being written by a running instance. Returns how many went.
int RemoveStaleReplacingTemps(const std::string& fileName);
// Reads a whole regular file; EFOpenError when it cannot be opened.
std::string ReadWholeFile(const std::string& fileName);

}  // namespace vcl
