#include "temp_dir.h"
#include "win/find_window.h"
#include "win/runtime_folder.h"
#include "win/window_registry.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

using namespace win;
using Clock = std::chrono::steady_clock;

namespace {

// One running helper instance.
class Helper {
 public:
  Helper(const std::string& caption, const std::string& report, const std::string& mode = "") {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execl(WINDOW_HELPER, WINDOW_HELPER, caption.c_str(), report.c_str(), mode.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    char buffer[16] = {};
    ready_ = ::read(out[0], buffer, sizeof buffer - 1) > 0 && std::string(buffer) == "READY\n";
    ::close(out[0]);
  }
  ~Helper() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }
  // Waits up to 10 s for the process to end; its exit status, or -1.
  int Wait() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  bool reaped_ = false;
};

class HandOverTest : public testing::Test {
 protected:
  TempDir runtime;
  TempDir work;
  ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path().c_str()};
  const std::string caption = "Test Player " + std::to_string(::getpid());
  void SetUp() override { ::chmod(runtime.Path().c_str(), 0700); }
};

}  // namespace

TEST_F(HandOverTest, WithNoInstanceNothingIsFound) {
  EXPECT_FALSE(FindWindowA(nullptr, caption.c_str()));
  Helper other("Some Other Caption", work / "report");
  ASSERT_TRUE(other.Ready());
  EXPECT_FALSE(FindWindowA(nullptr, caption.c_str()));
  EXPECT_FALSE(FindWindowA("TApplication", "Some Other Caption"));  // no window classes here
  EXPECT_TRUE(FindWindowA(nullptr, "Some Other Caption"));
}

TEST_F(HandOverTest, CloseCommandReachesTheRunningInstanceAndWaitsForIt) {
  Helper first(caption, work / "report", "slow");
  ASSERT_TRUE(first.Ready());
  const HWND h = FindWindowA(nullptr, caption.c_str());
  ASSERT_TRUE(h);
  EXPECT_EQ(h.pid, first.Pid());

  SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The send returned only after the handler had run (it takes 300 ms before reporting).
  EXPECT_EQ(ReadFile(work / "report"), "closed 2");
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_FALSE(FindWindowA(nullptr, caption.c_str()));
}

TEST_F(HandOverTest, FirstMatchingWindowIsTheOneClosed) {
  Helper first(caption, work / "report", "twice");
  ASSERT_TRUE(first.Ready());
  const HWND h = FindWindowA(nullptr, caption.c_str());
  // Commands other than close are not delivered.
  SendMessageA(h, WM_SYSCOMMAND, 0xF020 /* minimise */, 0);
  EXPECT_NE(::access((work / "report").c_str(), F_OK), 0);
  SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(ReadFile(work / "report"), "closed 2");
  EXPECT_EQ(first.Wait(), 0);
}

TEST_F(HandOverTest, DeadReceiverDoesNotHangTheSender) {
  Helper dying(caption, work / "report", "die");
  ASSERT_TRUE(dying.Ready());
  const HWND h = FindWindowA(nullptr, caption.c_str());
  ASSERT_TRUE(h);
  const auto start = Clock::now();
  SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(dying.Wait(), 3);
}

TEST_F(HandOverTest, StaleAndForeignSocketsAreIgnored) {
  {
    Helper crashed(caption, work / "report");
    ASSERT_TRUE(crashed.Ready());
    crashed.Kill();  // leaves its socket file behind
  }
  EXPECT_FALSE(FindWindowA(nullptr, caption.c_str()));
  EXPECT_FALSE(FindWindowA(nullptr, "Playlist"));

  // A listener whose socket name does not match its process (here: pid 1) is not spoken to.
  const std::string folder = RuntimeFolder();
  const std::string path = folder + "win-1.sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  EXPECT_FALSE(FindWindowA(nullptr, caption.c_str()));
  ::close(fd);
  ::unlink(path.c_str());

  // A window sent to after its instance is gone: nothing happens, no wait.
  Helper gone(caption, work / "report");
  ASSERT_TRUE(gone.Ready());
  const HWND h = FindWindowA(nullptr, caption.c_str());
  gone.Kill();
  SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(HandOverTest, OwnWindowsAreServedInProcess) {
  int argc = 1;
  char name[] = "win_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  int closed = 0;
  RegisterWindow([&] { return caption; }, [&] { ++closed; });
  ASSERT_FALSE(WindowEndpoint().empty());
  struct stat st {};
  ASSERT_EQ(::stat(WindowEndpoint().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  const HWND h = FindWindowA(nullptr, caption.c_str());
  ASSERT_TRUE(h);
  SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(closed, 1);
  const std::string endpoint = WindowEndpoint();
  UnregisterAllWindows();
  EXPECT_NE(::access(endpoint.c_str(), F_OK), 0);  // the socket file goes with the registry
}

TEST_F(HandOverTest, AStuckReceiverHoldsTheSenderOnlyUntilTheBound) {
  // Its close handler shows a dialog nobody answers: the command is never done.
  Helper stuck(caption, work / "report", "stuck");
  ASSERT_TRUE(stuck.Ready());
  const HWND h = FindWindowA(nullptr, caption.c_str());
  ASSERT_TRUE(h);
  const auto start = Clock::now();
  EXPECT_EQ(SendMessageTimeoutA(h, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL, 500, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(ReadFile(work / "report"), "stuck");
  // The earlier instance keeps its dialog and still answers.
  EXPECT_TRUE(FindWindowA(nullptr, caption.c_str()));

  // A receiver that is done in time is told apart from one that is not.
  Helper quick(caption + " 2", work / "report2");
  ASSERT_TRUE(quick.Ready());
  EXPECT_NE(SendMessageTimeoutA(FindWindowA(nullptr, (caption + " 2").c_str()), WM_SYSCOMMAND, SC_CLOSE, 0,
                                SMTO_NORMAL, 5000, nullptr),
            0);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(quick.Wait(), 0);
}

TEST_F(HandOverTest, TwentyStartsAtOnceLeaveOnlyTheLastRunning) {
  constexpr int kStarts = 20;
  const std::string order = work / "order";
  std::vector<pid_t> starts;
  for (int i = 0; i < kStarts; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::execl(WINDOW_HELPER, WINDOW_HELPER, caption.c_str(), order.c_str(), "start", nullptr);
      ::_exit(127);
    }
    starts.push_back(pid);
  }
  // Wait until at most one runs (each start closes the one before), then a little more.
  std::map<pid_t, int> ended;
  const auto deadline = Clock::now() + std::chrono::seconds(40);
  auto reap = [&] {
    for (const pid_t pid : starts) {
      int status = 0;
      if (!ended.count(pid) && ::waitpid(pid, &status, WNOHANG) == pid)
        ended[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  };
  while (ended.size() + 1 < starts.size() && Clock::now() < deadline) {
    reap();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  reap();
  std::vector<pid_t> running;
  for (const pid_t pid : starts)
    if (!ended.count(pid)) running.push_back(pid);
  for (const pid_t pid : running) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  for (const auto& [pid, code] : ended) EXPECT_EQ(code, 0) << "start " << pid;
  ASSERT_EQ(running.size(), 1u) << "players left running";

  // The one left is the last that made its window findable.
  const std::string text = ReadFile(order);
  const auto last = text.rfind('\n', text.size() - 2);
  EXPECT_EQ(std::stol(text.substr(last == std::string::npos ? 0 : last + 1)), running.front());
}
