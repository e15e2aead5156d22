/*
 * Encodes a movie built with swfgen, decodes the bytes and wraps the result in a Player that is
 * not yet started, so a test can set hooks or geometry before it calls start(). It also defines a
 * standard square and prints a display list as one string, recursing into nested children.
 */
#pragma once
// Shared helpers: decode a writer-made movie into a Player, and describe display lists.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

namespace rtest {

inline std::unique_ptr<movie::Player> playerFor(const swfgen::Movie& m) {
  auto bytes = m.bytes();
  auto res = movie::decode(bytes);
  EXPECT_TRUE(res.movie) << res.issue.detail;
  if (!res.movie) return nullptr;
  auto p = std::make_unique<movie::Player>(res.movie);
  return p;
}

// "depth:character(x,y)" for each child, nested clips in brackets.
inline void describe(const movie::DisplayNode& n, std::ostringstream& out) {
  for (std::size_t i = 0; i < n.childCount(); ++i) {
    const movie::DisplayNode* c = n.child(i);
    out << c->depth() << ':' << c->characterId() << '(' << c->matrix().tx << ',' << c->matrix().ty;
    // Extras are printed only when set, so a plain child reads "1:2(100,40) ", trailing space
    // included, with the position in twips.
    if (c->ratio()) out << " r" << c->ratio();
    if (c->clipDepth()) out << " clip" << c->clipDepth();
    if (!c->colorTransform().isIdentity()) out << " cx" << c->colorTransform().rm;
    out << ')';
    if (c->childCount()) {
      out << '[';
      describe(*c, out);
      out << ']';
    }
    out << ' ';
  }
}

inline std::string describe(const movie::DisplayNode& n) {
  std::ostringstream out;
  describe(n, out);
  return out.str();
}

// A 20 x 20 px square shape.
inline std::uint16_t square(swfgen::Movie& m, movie::Rgba c = {200, 0, 0, 255}) {
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 400, s.solidFill(c));
  return m.defineShape(s);
}

}  // namespace rtest
