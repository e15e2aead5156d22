// What the main window and its timers cost in CPU time: a 24 fps movie playing in the real
// program under an Xvfb, over 10 s, against the same movie drawn by the control alone
// (flash_alone), and the real program with the movie paused. Run on two movies: two boxes
// crossing the stage, and the demo cartoon (whose bird flaps on while the movie is paused).
// Prints the figures; the goals are at most 10 % of one core added while playing and under
// 0.5 % of one core while paused.
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "swfgen/swfgen.h"
#include "x_session.h"

namespace {

constexpr int kSeconds = 10;

// utime + stime of a process, in seconds.
double CpuSeconds(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string s; fields >> s;) f.push_back(s);
  if (f.size() < 13) return -1;
  // Fields 14 and 15 of the line; the list starts at field 3.
  return static_cast<double>(std::stoll(f[11]) + std::stoll(f[12])) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Share of one core that the process used over kSeconds, in percent.
double CorePercent(qint64 pid) {
  QElapsedTimer wall;
  const double before = CpuSeconds(pid);
  wall.start();
  QThread::sleep(kSeconds);
  const double after = CpuSeconds(pid);
  return 100.0 * (after - before) / (static_cast<double>(wall.elapsed()) / 1000.0);
}
struct Figures {
  double alone = -1, aloneHalted = -1, playing = -1, paused = -1;
  int aloneFrame = 0, haltedFrame = 0;
  double aloneHaltedLater = -1;  // halted on `laterFrame`, when one is given
  int laterFrame = -1;
};

// The control alone playing and halted, then the real program: "Играть", then "Пауза".
bool Measure(const e2e::XServer& x, const std::string& movie, Figures& out) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.Display()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  const auto runAlone = [&](bool halted, int* frame, int haltAt = -1) {
    QProcess alone;
    alone.setProcessEnvironment(env);
    QStringList args{QString::fromStdString(movie), QString::number(kSeconds + 3)};
    if (halted) args << QStringLiteral("halted");
    if (haltAt >= 0) args << QString::number(haltAt);
    alone.start(QStringLiteral(FLASH_ALONE), args);
    if (!alone.waitForStarted(5000)) return -1.0;
    QThread::msleep(1500);  // loaded and drawing
    const double percent = CorePercent(alone.processId());
    alone.waitForFinished(10000);
    *frame = alone.readAllStandardOutput().trimmed().toInt();
    return percent;
  };
  out.alone = runAlone(false, &out.aloneFrame);
  out.aloneHalted = runAlone(true, &out.haltedFrame);
  int later = 0;
  if (out.laterFrame >= 0) out.aloneHaltedLater = runAlone(true, &later, out.laterFrame);
  if (out.alone < 0 || out.aloneHalted < 0) {
    std::fprintf(stderr, "transport_bench: flash_alone did not start\n");
    return false;
  }

  e2e::RuntimeDir runtime;
  e2e::Player player(x, runtime.Path());
  player.Start({movie});
  if (!player.WaitReady()) {
    std::fprintf(stderr, "transport_bench: the player's windows did not appear\n");
    return false;
  }
  const e2e::Window main = player.MainWindow();
  const int toolY = main.height - 129 + 20;
  player.Click(main, 32, toolY);  // "Играть"
  QThread::msleep(1000);
  out.playing = CorePercent(player.Pid());
  player.Click(main, 65 + 32, toolY);  // "Пауза"
  QThread::msleep(1000);
  out.paused = CorePercent(player.Pid());
  return true;
}

void Print(const char* title, const Figures& f) {
  std::printf("%s\n", title);
  std::printf("  control alone, playing:       %6.2f %%  (reached frame %d)\n", f.alone, f.aloneFrame);
  std::printf("  player, playing:              %6.2f %%\n", f.playing);
  std::printf("  added by the main window:     %6.2f %% of one core (goal: at most 10)  ratio %.2f\n",
              f.playing - f.alone, f.alone > 0 ? f.playing / f.alone : 0.0);
  std::printf("  control alone, halted:        %6.2f %%  (stood at frame %d)\n", f.aloneHalted,
              f.haltedFrame);
  if (f.laterFrame >= 0)
    std::printf("  control alone, halted:        %6.2f %%  (stood at frame %d, clips playing)\n",
                f.aloneHaltedLater, f.laterFrame);
  std::printf("  player, paused:               %6.2f %%  (goal: under 0.5)\n", f.paused);
  std::printf("  added by the main window:     %6.2f %% of one core, paused\n", f.paused - f.aloneHalted);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  e2e::XServer x;
  if (!x.Ok()) {
    std::fprintf(stderr, "transport_bench: no Xvfb\n");
    return 1;
  }
  QTemporaryDir folder;

  // A box crossing the stage and a second one turning, 24 frames a second, 20 s long.
  const std::string boxes = folder.path().toStdString() + "/bench.swf";
  swfgen::Movie m(8, 492, 373, 24);
  swfgen::Shape box;
  box.rectangle(0, 0, 1000, 1000, box.solidFill({40, 120, 220, 255}));
  const auto id = m.defineShape(box);
  m.place(1, id, swfgen::at(swfgen::translate(0, 0)));
  m.place(2, id, swfgen::at(swfgen::translate(200, 200)));
  for (int i = 0; i < 480; ++i) {
    m.move(1, swfgen::at(swfgen::translate(i % 440, (i / 4) % 320)));
    m.move(2, swfgen::at(swfgen::translate(200 + (i * 3) % 200, 150)));
    m.showFrame();
  }
  // The demo cartoon, 24 frames a second: it halts itself after 2 s, waiting for its button.
  const std::string demo = folder.path().toStdString() + "/demo.swf";
  if (!m.save(boxes) || !swfgen::demoMovie().save(demo)) {
    std::fprintf(stderr, "transport_bench: cannot write the movies into %s\n", qPrintable(folder.path()));
    return 1;
  }

  Figures boxFigures, demoFigures;
  demoFigures.laterFrame = 47;  // waiting for its button, the bird flapping on the stage
  if (!Measure(x, boxes, boxFigures) || !Measure(x, demo, demoFigures)) return 1;
  std::printf("CPU time over %d s, in %% of one core (24 fps movies, 492 x 373, Xvfb)\n", kSeconds);
  Print("two boxes:", boxFigures);
  Print("demo cartoon:", demoFigures);
  return 0;
}
