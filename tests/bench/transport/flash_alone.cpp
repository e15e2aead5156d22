// The movie control alone in a top-level window of the player's client size, playing the
// movie given (or halted on its first frame with "halted", or on FRAME), for `seconds`; then
// prints the frame it reached (so a caller sees it played).
//   flash_alone MOVIE.swf SECONDS [halted [FRAME]]
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "flash/TShockwaveFlash.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: flash_alone MOVIE.swf SECONDS [halted [FRAME]]\n");
    return 2;
  }
  TShockwaveFlash flash;
  flash.resize(492, 373);
  flash.show();
  flash.SetMovie(QString::fromLocal8Bit(argv[1]));
  if (argc > 3 && std::string(argv[3]) == "halted") {
    flash.Stop();
    if (argc > 4) flash.GotoFrame(std::atoi(argv[4]));
  } else {
    flash.Play();
  }
  QTimer::singleShot(std::atoi(argv[2]) * 1000, &app, [&] {
    std::printf("%d\n", flash.CurrentFrame());
    std::fflush(stdout);
    app.quit();
  });
  return app.exec();
}
