#pragma once
// Shared pieces of the renderer tests: a display tree built by hand (what the runtime would
// hand over), decoding swfgen movies, drawing them, and comparing with rsvg-convert's picture.
#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "movie/decode/decoder.h"
#include "movie/display_node.h"
#include "movie/render/renderer.h"
#include "swfgen/movie.h"

namespace rtest {

struct Node : movie::DisplayNode {
  std::uint16_t id = 0, dep = 0, rat = 0, clip = 0;
  movie::Matrix m;
  movie::ColorTransform cx;
  bool vis = true;
  std::optional<std::string> text;
  movie::FilterList filterList;
  movie::BlendMode blend = movie::BlendMode::Normal;
  bool cached = false;
  std::optional<std::uint64_t> revision;  // set on a root: a tree that counts its own changes
  std::vector<std::unique_ptr<Node>> kids;

  Node& add(std::uint16_t character, std::uint16_t depth, const movie::Matrix& matrix = {},
            const movie::ColorTransform& cxform = {}) {
    auto n = std::make_unique<Node>();
    n->id = character;
    n->dep = depth;
    n->m = matrix;
    n->cx = cxform;
    kids.push_back(std::move(n));
    return *kids.back();
  }

  std::uint16_t characterId() const override { return id; }
  std::uint16_t depth() const override { return dep; }
  const movie::Matrix& matrix() const override { return m; }
  const movie::ColorTransform& colorTransform() const override { return cx; }
  std::uint16_t ratio() const override { return rat; }
  std::uint16_t clipDepth() const override { return clip; }
  bool visible() const override { return vis; }
  std::size_t childCount() const override { return kids.size(); }
  const movie::DisplayNode* child(std::size_t i) const override { return kids[i].get(); }
  const std::string* editText() const override { return text ? &*text : nullptr; }
  const movie::FilterList* filters() const override { return &filterList; }
  movie::BlendMode blendMode() const override { return blend; }
  bool cacheAsBitmap() const override { return cached; }
  std::optional<std::uint64_t> treeRevision() const override { return revision; }
};

std::shared_ptr<const movie::Definition> decodeMovie(const swfgen::Movie& m);

// Our picture of the tree at the stage's own size (one stage pixel per image pixel).
QImage drawOurs(const movie::Definition& def, const movie::DisplayNode& root,
                movie::Quality q = movie::Quality::High, int scale = 1);

// rsvg-convert's picture of an SVG document; null when the tool fails.
QImage drawReference(const std::string& svg, int w, int h);

struct Match {
  double fraction = 0;  // of compared pixels within the colour distance
  int compared = 0;     // pixels outside the edge mask
  int inked = 0;        // reference pixels that differ from the background
};

// Pixels are compared outside a one-pixel mask around the reference's edges (where a 3x3
// neighbourhood is not uniform within `edgeStep`); a pixel matches when no channel differs
// by more than `tolerance`.
Match compare(const QImage& ours, const QImage& ref, movie::Rgba background, int tolerance = 10,
              int edgeStep = 24);

// Saves both pictures under the build folder for a look when a comparison fails.
void keep(const std::string& name, const QImage& ours, const QImage& ref, const std::string& svg);

}  // namespace rtest
