#include "flash/movie_session.h"

#include "movie/decode/definition.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "movie/sound/sound_player.h"

namespace flash {

MovieSession::MovieSession(std::shared_ptr<const movie::Definition> definition,
                           std::shared_ptr<movie::sound::SoundPlayer> sound, movie::Quality quality)
    : definition_(std::move(definition)), sound_(std::move(sound)) {
  renderer_ = std::make_shared<movie::render::Renderer>(
      std::shared_ptr<const movie::CharacterLibrary>(definition_, &definition_->library));
  renderer_->setQuality(quality);
  player_ = std::make_unique<movie::Player>(definition_);
  player_->shareGeometry(std::shared_ptr<const movie::ShapeGeometry>(renderer_, &renderer_->geometry()));
  if (sound_) player_->shareSoundSink(sound_);
}

MovieSession::~MovieSession() {
  // The player first, so that nothing it does as it ends is heard; then the sound player
  // forgets this movie's sounds, streams and heads (it may go on with the next movie).
  player_.reset();
  if (sound_) sound_->reset();
}

}  // namespace flash
