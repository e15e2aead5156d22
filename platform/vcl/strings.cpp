#include "vcl/strings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "vcl/exceptions.h"

namespace vcl {

// ---- TStrings ------------------------------------------------------------------------

int TStrings::Add(const std::string& s) {
    const int index = Count();
    Insert(index, s);
    return index;
}

void TStrings::SetLines(std::vector<std::string> lines) {
    BeginUpdate();
    try {
        Clear();
        for (const auto& l : lines) Insert(Count(), l);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::AppendLines(const std::vector<std::string>& lines) {
    BeginUpdate();
    try {
        for (const auto& l : lines) Insert(Count(), l);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::AddStrings(const TStrings& other) { AppendLines(other.ToVector()); }

void TStrings::AddStrings(const std::vector<std::string>& lines) { AppendLines(lines); }

void TStrings::Assign(const TStrings& other) {
    if (&other != this) SetLines(other.ToVector());
}

int TStrings::IndexOf(const std::string& s) const {
    for (int i = 0; i < Count(); ++i)
        if (Get(i) == s) return i;
    return -1;
}

void TStrings::Exchange(int a, int b) {
    const std::string sa = Get(a);
    const std::string sb = Get(b);
    Put(a, sb);
    Put(b, sa);
}

std::vector<std::string> TStrings::ToVector() const {
    std::vector<std::string> v;
    v.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i) v.push_back(Get(i));
    return v;
}

std::string TStrings::Text() const {
    std::string text;
    for (int i = 0; i < Count(); ++i) {
        text += Get(i);
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> TStrings::SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    const size_t end = text.find('\0');  // a NUL byte ends the text
    const size_t n = end == std::string::npos ? text.size() : end;
    size_t start = 0;
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text, start, i - start);
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < n) lines.emplace_back(text, start, n - start);
    return lines;
}

void TStrings::SetText(const std::string& text) { SetLines(SplitLines(text)); }

void TStrings::LoadFromFile(const std::string& fileName) {
    // Read first: a file that cannot be opened leaves the list as it was.
    SetText(ReadWholeFile(fileName));
}

void TStrings::SaveToFile(const std::string& fileName) const { WriteFileReplacing(fileName, Text()); }

// ---- TStringList ---------------------------------------------------------------------

void TStringList::Check(int index) const {
    if (index < 0 || index >= Count()) throw EStringListError(index);
}

std::string TStringList::Get(int index) const {
    Check(index);
    return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, const std::string& s) {
    Check(index);
    items_[static_cast<size_t>(index)] = s;
}

void TStringList::Insert(int index, const std::string& s) {
    if (index < 0 || index > Count()) throw EStringListError(index);
    items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
    Check(index);
    items_.erase(items_.begin() + index);
}

// ---- files ---------------------------------------------------------------------------

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

std::string RandomSuffix() {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 8; ++i) s += digits[rng() % (sizeof(digits) - 1)];
    return s;
}

}  // namespace

std::string ReadWholeFile(const std::string& fileName) {
    Fd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw EFOpenError(fileName);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw EFOpenError(fileName);
    std::string bytes;
    if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd.get(), buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw EReadError();
        }
        if (r == 0) break;
        bytes.append(buf, static_cast<size_t>(r));
    }
    return bytes;
}

void WriteFileReplacing(const std::string& fileName, const std::string& bytes) {
    if (fileName.empty()) throw EFCreateError(fileName);

    // Replace the file a symbolic link points to, not the link.
    std::string target = fileName;
    struct stat lst {};
    if (::lstat(fileName.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(fileName.c_str(), resolved)) target = resolved;
    }

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        // A file without any write bit is read-only for everybody, root included.
        if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) throw EFCreateError(fileName);
    }

    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) throw EFCreateError(fileName);

    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = dir + "." + base + "." + RandomSuffix() + ".tmp";
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) break;
    }
    if (raw < 0) throw EFCreateError(fileName);
    Fd fd(raw);

    auto fail = [&](auto&& error) {
        ::unlink(temp.c_str());
        throw error;
    };
    if (exists) {
        // The replacement keeps the old file's permissions and, where allowed, its owner.
        if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0) { /* not ours to change */ }
        ::fchmod(fd.get(), st.st_mode & 07777);
    }
    if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) fail(EWriteError());
    if (::close(fd.release()) != 0) fail(EWriteError());
    if (::rename(temp.c_str(), target.c_str()) != 0) fail(EFCreateError(fileName));

    Fd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

}  // namespace vcl
