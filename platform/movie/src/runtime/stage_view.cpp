// The stage view: the size of the control's view, how the stage fits it, and telling the
// scripts when a "noScale" stage changes size.
#include "stage_view.h"

#include <algorithm>
#include <cmath>

#include "avm1/lib.h"
#include "avm1/vm.h"
#include "avm2/engine.h"
#include "player_impl.h"

namespace movie {

namespace rt {

namespace {
const char* const kModeNames[] = {"showAll", "noBorder", "exactFit", "noScale"};
}

std::optional<ScaleMode> scaleModeNamed(std::string_view name) {
  for (int i = 0; i < 4; ++i) {
    const std::string_view want = kModeNames[i];
    if (want.size() == name.size() && std::equal(want.begin(), want.end(), name.begin(),
                                                 [](char a, char b) { return (a | 0x20) == (b | 0x20); }))
      return static_cast<ScaleMode>(i);
  }
  return std::nullopt;
}

const char* scaleModeName(ScaleMode mode) { return kModeNames[std::clamp(int(mode), 0, 3)]; }

std::uint8_t alignNamed(std::string_view text) {
  std::uint8_t align = 0;
  for (char c : text) switch (c | 0x20) {
      case 't':
        align |= StageView::kTop;
        break;
      case 'b':
        align |= StageView::kBottom;
        break;
      case 'l':
        align |= StageView::kLeft;
        break;
      case 'r':
        align |= StageView::kRight;
        break;
      default:
        break;
    }
  return align;
}

std::string alignName(std::uint8_t align) {
  std::string s;
  if (align & StageView::kTop) s += 'T';
  if (align & StageView::kBottom) s += 'B';
  if (align & StageView::kLeft) s += 'L';
  if (align & StageView::kRight) s += 'R';
  return s;
}

}  // namespace rt

double Player::Impl::stageWidthPx() const {
  return stageView.mode == ScaleMode::NoScale ? viewWidth : mainDef->header.frameSize.width() / 20.0;
}

double Player::Impl::stageHeightPx() const {
  return stageView.mode == ScaleMode::NoScale ? viewHeight : mainDef->header.frameSize.height() / 20.0;
}

void Player::setViewSize(int width, int height) {
  Impl& d = *d_;
  // A view is a window on a screen; past this it is no size a desktop has.
  constexpr int kMaxView = 1 << 16;
  width = std::clamp(width, 0, kMaxView);
  height = std::clamp(height, 0, kMaxView);
  if (width == d.viewWidth && height == d.viewHeight) return;
  d.viewWidth = width;
  d.viewHeight = height;
  // Only a stage that is not scaled changes size with its view; the others keep the movie's.
  if (d.stageView.mode != ScaleMode::NoScale) return;
  start();
  d.markDisplayChanged();
  d.resetBudget();
  if (d.avm2)
    d.avm2->stageResized();
  else if (d.vm)
    avm1::broadcastToListeners(*d.vm, "Stage", "onResize");
  d.runQueue();
  if (d.fieldsToSync()) d.syncTextFields(*d.root);
}

StageView Player::stageView() const { return d_->stageView; }

}  // namespace movie
