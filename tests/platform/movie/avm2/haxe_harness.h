#pragma once
// Compiles small Haxe programs to AVM2 movies with Debian's haxe (an independent compiler)
// and plays them, collecting what they trace.
#include <functional>
#include <string>
#include <vector>

namespace movie {
struct PlayerHooks;
}

namespace avm2test {

bool haxeAvailable();
// The movie bytes of a program whose class Main holds `body`; empty with a message on failure.
std::vector<unsigned char> compileHaxe(const std::string& mainSource, std::string& error);
// Plays a movie for `frames` ticks and returns its trace lines and the log's warnings.
struct Run {
  std::vector<std::string> traces;
  std::vector<std::string> warnings;
  int frame = 0;
  bool playing = false;
};
// `hooks` adds hooks of the test's own to the player's.
Run play(const std::vector<unsigned char>& movie, int frames = 3, std::size_t budget = 1000000,
         const std::function<void(movie::PlayerHooks&)>& hooks = {});

}  // namespace avm2test
