#pragma once
// One opened movie as the control plays it: its definition, the player that runs it, the
// renderer that draws it (and answers its hit tests) and the sound it makes. The control
// swaps the whole session when another movie opens. Each part holds shared ownership of what
// it reads (the renderer the definition's library, the player the definition, the
// renderer's geometry and the sound), so no part outlives what it points into, whatever
// order they end in.
#include <memory>

#include "movie/types.h"

namespace movie {
class Definition;
class Player;
namespace render {
class Renderer;
}
namespace sound {
class SoundPlayer;
}
}  // namespace movie

namespace flash {

class MovieSession {
 public:
  // `sound` may be shared with later sessions (the audio device stays open); null: silent.
  MovieSession(std::shared_ptr<const movie::Definition> definition,
               std::shared_ptr<movie::sound::SoundPlayer> sound, movie::Quality quality);
  ~MovieSession();  // the movie's sounds, streams and heads end with it
  MovieSession(const MovieSession&) = delete;
  MovieSession& operator=(const MovieSession&) = delete;

  const movie::Definition& definition() const { return *definition_; }
  movie::Player& player() { return *player_; }
  const movie::Player& player() const { return *player_; }
  movie::render::Renderer& renderer() { return *renderer_; }

 private:
  std::shared_ptr<const movie::Definition> definition_;
  std::shared_ptr<movie::sound::SoundPlayer> sound_;
  std::shared_ptr<movie::render::Renderer> renderer_;
  std::unique_ptr<movie::Player> player_;
};

}  // namespace flash
