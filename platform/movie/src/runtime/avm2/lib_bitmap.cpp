// flash.display.BitmapData and Bitmap. A BitmapData holds its pixels (movie/bitmap_pixels.h,
// the same storage the ActionScript 1/2 BitmapData and the renderer use), counted against the
// movie's script memory; a Bitmap is a display object whose node shows them, so changes made
// after it was placed show at the next frame. `draw` asks the renderer, through the host, to
// paint a display object into the pixels. A class that SymbolClass binds to one of the movie's
// bitmaps starts with that bitmap's pixels.
#include <algorithm>
#include <cmath>

#include "../display_object.h"
#include "../script_host.h"
#include "display.h"
#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

// The largest bitmap a script may make: 8,191 pixels a side and 16,777,215 pixels in all.
constexpr int kMaxSide = 8191;
// Checked as well as the side limit, since two allowed sides can still make too many pixels: 4096
// x 4096 is 16,777,216, one over.
constexpr std::int64_t kMaxPixels = 16777215;

// Both are null until installBitmap defines the classes, which is why storeOf tests gBitmapData
// first.
Class *gBitmapData = nullptr, *gBitmap = nullptr;

// The class is tested before the cast because the cast itself checks nothing. A disposed bitmap
// has width 0 and gives null here, just like a value that is no BitmapData.
std::shared_ptr<BitmapPixels> storeOf(const Value& v) {
  if (!v.isObject() || !v.o->cls || !gBitmapData || !v.o->cls->isSubclassOf(gBitmapData)) return nullptr;
  auto px = std::static_pointer_cast<BitmapPixels>(v.o->native);
  return px && px->width > 0 ? px : nullptr;
}

[[noreturn]] void invalid(Vm& vm) {
  vm.throwError(QStringLiteral("ArgumentError"), QStringLiteral("Error #2015: Invalid BitmapData."), 2015);
}

// Methods that need live pixels come through here, so after dispose they end in error 2015. The
// caller gets the object's own store and not a copy: what it writes shows in a Bitmap that shares
// the store.
BitmapPixels& pixels(Vm& vm, const Value& self) {
  auto px = storeOf(self);
  if (!px) invalid(vm);
  return *px;
}

// Bulk pixel work costs instructions, so that a loop over big bitmaps cannot stall a frame.
void charge(Vm& vm, std::int64_t pixelCount) {
  std::size_t& b = vm.budgetRef();
  // One unit for each full 256 pixels and one more, so even an empty area costs something: 550 x
  // 400 is 220,000 pixels and costs 859 + 1 = 860.
  const std::size_t cost = std::size_t(std::max<std::int64_t>(0, pixelCount)) / 256 + 1;
  // The test has to come before the subtraction: the budget is unsigned, and taking more than is
  // left would wrap it round to a huge number.
  if (b < cost) vm.abort();
  b -= cost;
}

// To be called once pixels have been written or dropped: the store stays the same object, so only
// its revision number tells that its content is new.
void touched(BitmapPixels& px) { px.revision = nextPixelRevision(); }

// Gives `o` pixels of w x h filled with `argb`.
void give(Vm& vm, Object& o, int w, int h, bool transparent, std::uint32_t argb) {
  // Both sides are widened before the multiplication, and the growth is reported before the memory
  // is taken. 100 x 50 pixels count as 20,000 bytes.
  const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
  vm.noteGrowth(bytes);
  auto px = std::make_shared<BitmapPixels>();
  px->width = w;
  px->height = h;
  px->transparent = transparent;
  // An opaque bitmap holds alpha 255 in its pixels, whatever the fill says: 0x00123456 is stored
  // as 0xFF123456. The pixel setters below keep to the same rule.
  px->argb.assign(std::size_t(w) * std::size_t(h), transparent ? argb : argb | 0xFF000000u);
  touched(*px);
  o.native = px;
  o.nativeBytes = bytes;
}

// The movie's bitmap that SymbolClass binds to `c` or a class it extends below `top`; 0
// when none.
std::uint16_t symbolOf(Vm& vm, const Class* c, const Class* top) {
  // The nearest class wins, so a subclass without a binding of its own takes its parent's. A class
  // Hero in package game is looked up as "game.Hero".
  for (; c && c != top; c = c->base) {
    const QString name = c->package.isEmpty() ? c->name : c->package + QLatin1Char('.') + c->name;
    for (const auto& [id, bound] : vm.symbolClasses)
      if (bound == name) return id;
  }
  // Callers read 0 as "not bound", so an entry with id 0 has the same effect as no entry.
  return 0;
}

Value bitmapDataInit(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  // A bound bitmap goes before the constructor's arguments. They count only when the class is not
  // bound or the host gives no usable bitmap for the id.
  if (const std::uint16_t id = symbolOf(vm, self.o->cls, gBitmapData)) {
    auto px = std::make_shared<BitmapPixels>();
    if (vm.host.libraryBitmap(id, *px) && px->width > 0 && px->height > 0) {
      vm.noteGrowth(px->argb.size() * 4);
      // The size has to be read before the next line moves px into the object, which leaves px
      // null.
      self.o->nativeBytes = px->argb.size() * 4;
      self.o->native = std::move(px);
      return Value();
    }
  }
  const double w = std::floor(vm.toNumber(arg(a, 0))), h = std::floor(vm.toNumber(arg(a, 1)));
  // Written as a negated test so that NaN, as from a missing argument, fails too. The product is
  // taken in double and cannot overflow. Sizes were floored before: 10.9 passes as 10, 0.5 becomes
  // 0 and is refused.
  if (!(w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && w * h <= double(kMaxPixels))) invalid(vm);
  const bool transparent = a.size() > 2 ? vm.toBoolean(a[2]) : true;
  // With only a size given, the bitmap can hold transparency but starts as opaque white.
  const std::uint32_t fill = a.size() > 3 ? vm.toUint(a[3]) : 0xFFFFFFFFu;
  give(vm, *self.o, int(w), int(h), transparent, fill);
  return Value();
}

Value makeRectangle(Vm& vm, double x, double y, double w, double h) {
  Class* r = vm.findClass(QStringLiteral("flash.geom.Rectangle"));
  const Value args[] = {Value::number(x), Value::number(y), Value::number(w), Value::number(h)};
  return r ? vm.constructClass(r, args) : Value::null();
}

// A Rectangle argument cut to the bitmap, as [x0, x1) x [y0, y1).
struct Area {
  // The right and bottom edges are not part of the area. A negative width leaves x1 below x0, as x
  // 10 and width -4 give [10, 6): size() is then 0 and the row loops do not run.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t size() const { return std::int64_t(std::max(0, x1 - x0)) * std::max(0, y1 - y0); }
};
// Reads one number from a script object, rounded down. The limit of 1e7 either way keeps later
// sums and integer casts in range. Infinity and NaN read as 0, so a rectangle of infinite width is
// an empty one.
double fieldOf(Vm& vm, const Value& o, const char* k) {
  const double d = vm.toNumber(vm.get(o, str(k)));
  return std::isfinite(d) ? std::clamp(std::floor(d), -1e7, 1e7) : 0.0;
}
Area areaOf(Vm& vm, const Value& r, int w, int h) {
  if (!r.isObject())
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("Error #2007: Parameter rect must be non-null."), 2007);
  const double x = fieldOf(vm, r, "x"), y = fieldOf(vm, r, "y");
  const double rw = fieldOf(vm, r, "width"), rh = fieldOf(vm, r, "height");
  // Each edge is clamped by itself, and the far edges are computed from the uncut x and y. On a
  // bitmap 10 wide, x -5 and width 8 give [0, 3), not [0, 8).
  return Area{int(std::clamp(x, 0.0, double(w))), int(std::clamp(y, 0.0, double(h))),
              int(std::clamp(x + rw, 0.0, double(w))), int(std::clamp(y + rh, 0.0, double(h)))};
}

std::uint32_t* at(Vm& vm, BitmapPixels& px, Args a) {
  const double x = std::floor(vm.toNumber(arg(a, 0))), y = std::floor(vm.toNumber(arg(a, 1)));
  // NaN fails these comparisons as well. Callers take null as "outside": the getters return 0 and
  // the setters do nothing.
  if (!(x >= 0 && x < px.width && y >= 0 && y < px.height)) return nullptr;
  // Rows lie one after another from the top: in a bitmap 10 wide, pixel (3, 2) is at index 2 * 10
  // + 3 = 23.
  return &px.argb[std::size_t(y) * std::size_t(px.width) + std::size_t(x)];
}

Value getWidth(Vm& vm, const Value& s, Args) { return Value::integer(pixels(vm, s).width); }
Value getHeight(Vm& vm, const Value& s, Args) { return Value::integer(pixels(vm, s).height); }
Value getTransparent(Vm& vm, const Value& s, Args) { return Value::boolean(pixels(vm, s).transparent); }
// Builds a new Rectangle on each call, so a script that changes the one it got does not change the
// bitmap.
Value getRect(Vm& vm, const Value& s, Args) {
  const BitmapPixels& px = pixels(vm, s);
  return makeRectangle(vm, 0, 0, px.width, px.height);
}

// getPixel: 0xRRGGBB; getPixel32: 0xAARRGGBB; 0 outside the bitmap.
Value getPixel(Vm& vm, const Value& s, Args a) {
  const std::uint32_t* p = at(vm, pixels(vm, s), a);
  return Value::number(p ? double(*p & 0xFFFFFFu) : 0.0);
}
// The result is a number and not an integer because an opaque white pixel is 4,294,967,295, too
// large for a signed 32-bit value.
Value getPixel32(Vm& vm, const Value& s, Args a) {
  const std::uint32_t* p = at(vm, pixels(vm, s), a);
  return Value::number(p ? double(*p) : 0.0);
}
// setPixel keeps the pixel's alpha; setPixel32 sets it too, on transparent bitmaps only.
Value setPixel(Vm& vm, const Value& s, Args a) {
  BitmapPixels& px = pixels(vm, s);
  // Outside the bitmap there is no error, no write and no new revision.
  if (std::uint32_t* p = at(vm, px, a)) {
    *p = (*p & 0xFF000000u) | (vm.toUint(arg(a, 2)) & 0xFFFFFFu);
    touched(px);
  }
  return Value();
}
Value setPixel32(Vm& vm, const Value& s, Args a) {
  BitmapPixels& px = pixels(vm, s);
  if (std::uint32_t* p = at(vm, px, a)) {
    const std::uint32_t c = vm.toUint(arg(a, 2));
    *p = px.transparent ? c : c | 0xFF000000u;
    touched(px);
  }
  return Value();
}

Value fillRect(Vm& vm, const Value& s, Args a) {
  BitmapPixels& px = pixels(vm, s);
  const Area r = areaOf(vm, arg(a, 0), px.width, px.height);
  std::uint32_t c = vm.toUint(arg(a, 1));
  if (!px.transparent) c |= 0xFF000000u;
  // The cost is that of the area left after cutting, not of the rectangle the script asked for.
  charge(vm, r.size());
  for (int y = r.y0; y < r.y1; ++y)
    std::fill_n(px.argb.begin() + std::ptrdiff_t(y) * px.width + r.x0, std::max(0, r.x1 - r.x0), c);
  touched(px);
  return Value();
}

// Source over destination, both not premultiplied.
std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
  const std::uint32_t sa = src >> 24, da = dst >> 24;
  // These cases also guard the division below: past them sa is at least 1, so oa cannot be 0. With
  // both alphas 0 the source is returned.
  if (sa == 255 || da == 0) return src;
  if (sa == 0) return dst;
  // Half-transparent red 0x80FF0000 over opaque blue 0xFF0000FF: sa is 128, oa is 128 + 127 = 255,
  // red becomes 255 * 128 / 255 = 128 and blue 127, which gives 0xFF80007F.
  const std::uint32_t oa = sa + da * (255 - sa) / 255;
  auto ch = [&](int shift) {
    const std::uint32_t sc = (src >> shift) & 0xFF, dc = (dst >> shift) & 0xFF;
    return ((sc * sa + dc * da * (255 - sa) / 255) / oa) & 0xFF;
  };
  return oa << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
}

// copyPixels(source, sourceRect, destPoint, alphaBitmapData, alphaPoint, mergeAlpha): the
// source's pixels as they are, or laid over the destination's with mergeAlpha.
Value copyPixels(Vm& vm, const Value& s, Args a) {
  BitmapPixels& dst = pixels(vm, s);
  const BitmapPixels& src = pixels(vm, arg(a, 0));
  // Copying within one bitmap reads from a snapshot. Where the two areas overlap, the loop would
  // otherwise read pixels it has already replaced. Two different bitmaps need no copy, so the
  // snapshot stays empty.
  const BitmapPixels copy = &src == &dst ? src : BitmapPixels{};
  const BitmapPixels& from = &src == &dst ? copy : src;
  const Area r = areaOf(vm, arg(a, 1), from.width, from.height);
  const Value pt = arg(a, 2);
  if (!pt.isObject())
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("Error #2007: Parameter destPoint must be non-null."), 2007);
  const bool merge = a.size() > 5 && vm.toBoolean(a[5]);
  // The offset from a source pixel to its place in the destination: with the area starting at
  // column 10 and the point at 3, dx is -7 and column 10 lands on column 3.
  const long long dx = (long long)fieldOf(vm, pt, "x") - r.x0, dy = (long long)fieldOf(vm, pt, "y") - r.y0;
  charge(vm, r.size());
  // areaOf has cut the area to the source; these bounds cut it to the destination. With dx -4,
  // columns 0 to 3 would land left of the edge, so the loop starts at 4.
  for (long long y = std::max<long long>(r.y0, -dy); y < std::min<long long>(r.y1, dst.height - dy); ++y)
    for (long long x = std::max<long long>(r.x0, -dx); x < std::min<long long>(r.x1, dst.width - dx); ++x) {
      std::uint32_t c = from.argb[std::size_t(y) * std::size_t(from.width) + std::size_t(x)];
      // With alpha 255 forced in, a pixel from an opaque source replaces the destination's even
      // when mergeAlpha is on.
      if (!from.transparent) c |= 0xFF000000u;
      std::uint32_t& out = dst.argb[std::size_t(y + dy) * std::size_t(dst.width) + std::size_t(x + dx)];
      c = merge ? over(c, out) : c;
      out = dst.transparent ? c : c | 0xFF000000u;
    }
  touched(dst);
  return Value();
}

// draw(source, matrix, colorTransform, blendMode, clipRect, smoothing): a display object or
// another BitmapData painted over the pixels by the renderer.
Value draw(Vm& vm, const Value& s, Args a) {
  BitmapPixels& px = pixels(vm, s);
  const Value source = arg(a, 0);
  if (!source.isObject())
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("Error #2007: Parameter source must be non-null."), 2007);
  // Owns the temporary node made for a BitmapData source. `node` is a bare pointer, so `keep` has
  // to live until drawInto is done.
  std::shared_ptr<rt::DisplayObject> keep;
  const rt::DisplayObject* node = nullptr;
  // A BitmapData is wrapped in a leaf node, so the host is handed a display object in either case.
  if (auto bits = storeOf(source)) {
    // A bitmap drawn onto itself draws what it held before.
    auto shown = std::make_shared<rt::DisplayObject>(rt::DisplayObject::Kind::Leaf);
    shown->pixels = bits.get() == &px ? std::make_shared<BitmapPixels>(*bits) : bits;
    keep = shown;
    node = shown.get();
  } else if (rt::DisplayObject* n = displayNodeOf(vm, source)) {
    node = n;
  } else {
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("Error #1034: The source is no IBitmapDrawable."), 1034);
  }
  // Stays the identity when no matrix is passed. The four scale terms are divided by 20 further
  // down while tx and ty are not: with a = 2 and tx = 5, a point at 100 twips lands on pixel 100 *
  // 0.1 + 5 = 15.
  Matrix m;
  if (const Value mv = arg(a, 1); mv.isObject()) {
    auto n = [&](const char* k, double dflt) {
      const double d = vm.toNumber(vm.get(mv, str(k)));
      // A field that is missing or not finite takes the identity's value, so an object with only
      // tx and ty still moves the picture without flattening it.
      return std::isfinite(d) ? std::clamp(d, -1e9, 1e9) : dflt;
    };
    m = Matrix{n("a", 1), n("b", 0), n("c", 0), n("d", 1), n("tx", 0), n("ty", 0)};
  }
  // The node's twips to the bitmap's pixels.
  const Matrix toPixels{m.a / 20, m.b / 20, m.c / 20, m.d / 20, m.tx, m.ty};
  const ColorTransform cx = arg(a, 2).isObject() ? readColorTransform(vm, a[2]) : ColorTransform{};
  const Value clipV = arg(a, 4);
  const bool clipped = clipV.isObject();
  const Area keepIn = clipped ? areaOf(vm, clipV, px.width, px.height) : Area{0, 0, px.width, px.height};
  // The old pixels are kept only when there is a clip rectangle, since nothing is put back without
  // one.
  const std::vector<std::uint32_t> before = clipped ? px.argb : std::vector<std::uint32_t>{};
  charge(vm, std::int64_t(px.width) * px.height);
  // The host is not told the clip rectangle: it may paint anywhere in the bitmap, and the loop
  // below then puts back what lies outside.
  if (!vm.host.drawInto(*node, toPixels, cx, a.size() > 5 && vm.toBoolean(a[5]), px)) return Value();
  if (clipped) {
    // Outside the clip rectangle the pixels stay as they were.
    for (int y = 0; y < px.height; ++y)
      for (int x = 0; x < px.width; ++x)
        if (x < keepIn.x0 || x >= keepIn.x1 || y < keepIn.y0 || y >= keepIn.y1) {
          const std::size_t i = std::size_t(y) * std::size_t(px.width) + std::size_t(x);
          px.argb[i] = before[i];
        }
    touched(px);
  }
  return Value();
}

Value clone(Vm& vm, const Value& s, Args) {
  const BitmapPixels& px = pixels(vm, s);
  // The copy is a plain BitmapData even when the original belongs to a subclass.
  const ObjRef o = vm.newObject(gBitmapData);
  // The fill of 0 is only a placeholder: the next line replaces it with the original's pixels.
  // What counts here is the size, the flag, the memory count and a store of its own.
  give(vm, *o, px.width, px.height, px.transparent, 0);
  std::static_pointer_cast<BitmapPixels>(o->native)->argb = px.argb;
  return Value::object(o);
}

// The pixels go at once; a Bitmap showing them shows nothing from then on.
Value dispose(Vm&, const Value& s, Args) {
  if (auto px = storeOf(s)) {
    // The store is emptied in place and not let go, because nodes of Bitmaps may share it. Width 0
    // is the mark storeOf looks for, so a second dispose finds nothing to do.
    px->width = px->height = 0;
    // Swapping with an empty vector gives the memory back at once; clear() would keep the
    // capacity.
    std::vector<std::uint32_t>().swap(px->argb);
    touched(*px);
  }
  if (s.isObject()) s.o->nativeBytes = 0;
  return Value();
}

// scroll(x, y): the pixels move by (x, y); what they uncover stays as it was.
Value scroll(Vm& vm, const Value& s, Args a) {
  BitmapPixels& px = pixels(vm, s);
  // A shift by the whole width or more moves everything out, so it is cut to the width. The loops
  // then have no pixel to copy and the bitmap stays as it was.
  const long long dx = std::clamp<long long>(vm.toInt(arg(a, 0)), -px.width, px.width);
  const long long dy = std::clamp<long long>(vm.toInt(arg(a, 1)), -px.height, px.height);
  charge(vm, std::int64_t(px.width) * px.height);
  // Reading from a copy makes the order of the loops irrelevant; in place, a move to the right
  // would read columns it had just written.
  const std::vector<std::uint32_t> from = px.argb;
  // For a bitmap 10 wide and dx 3, columns 3 to 9 take the old columns 0 to 6, and columns 0 to 2
  // are not touched.
  for (long long y = std::max(0LL, dy); y < std::min<long long>(px.height, px.height + dy); ++y)
    for (long long x = std::max(0LL, dx); x < std::min<long long>(px.width, px.width + dx); ++x)
      px.argb[std::size_t(y) * std::size_t(px.width) + std::size_t(x)] =
          from[std::size_t(y - dy) * std::size_t(px.width) + std::size_t(x - dx)];
  touched(px);
  return Value();
}

Value colorTransform(Vm& vm, const Value& s, Args a) {
  BitmapPixels& px = pixels(vm, s);
  const Area r = areaOf(vm, arg(a, 0), px.width, px.height);
  if (!arg(a, 1).isObject())
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("Error #2007: Parameter colorTransform must be non-null."), 2007);
  const ColorTransform cx = readColorTransform(vm, a[1]);
  charge(vm, r.size());
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      std::uint32_t& p = px.argb[std::size_t(y) * std::size_t(px.width) + std::size_t(x)];
      const Rgba c =
          cx.apply(Rgba{std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), std::uint8_t(p >> 24)});
      // An opaque bitmap keeps alpha 255 whatever the transform makes of it.
      p = std::uint32_t(px.transparent ? c.a : 255) << 24 | std::uint32_t(c.r) << 16 |
          std::uint32_t(c.g) << 8 | c.b;
    }
  touched(px);
  return Value();
}

// getPixels(rect): the pixels as 0xAARRGGBB, four bytes each, high byte first, row by row;
// the array's position stands after them.
Value getPixels(Vm& vm, const Value& s, Args a) {
  const BitmapPixels& px = pixels(vm, s);
  const Area r = areaOf(vm, arg(a, 0), px.width, px.height);
  charge(vm, r.size());
  // Needs vm.cByteArray, which installByteArray sets.
  const ObjRef out = vm.newObject(vm.cByteArray);
  out->bytes.reserve(std::size_t(r.size()) * 4);
  vm.noteGrowth(std::size_t(r.size()) * 4);
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const std::uint32_t c = px.argb[std::size_t(y) * std::size_t(px.width) + std::size_t(x)];
      // 0x80FF0000 becomes the bytes 80 FF 00 00. The array's own endian setting is not consulted,
      // here or in setPixels.
      for (int shift = 24; shift >= 0; shift -= 8) out->bytes.push_back(std::uint8_t(c >> shift));
    }
  // A script that hands the array to setPixels has to set its position back to 0 first, or reading
  // starts at the end.
  out->position = out->bytes.size();
  return Value::object(out);
}

// setPixels(rect, bytes): as getPixels gives them, from the array's position on; an array
// that ends first is an EOFError, with the pixels read so far set.
Value setPixels(Vm& vm, const Value& s, Args a) {
  BitmapPixels& px = pixels(vm, s);
  const Area r = areaOf(vm, arg(a, 0), px.width, px.height);
  const Value in = arg(a, 1);
  if (!in.isObject() || in.o->kind != Kind::ByteArray)
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("Error #2007: Parameter inputByteArray must be non-null."), 2007);
  Object& b = *in.o;
  charge(vm, r.size());
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      // Checked for each pixel, not once in front. throwError does not return, so the new revision
      // has to be given before it for the pixels already set.
      if (b.position + 4 > b.bytes.size()) {
        touched(px);
        vm.throwError(QStringLiteral("flash.errors.EOFError"),
                      QStringLiteral("Error #2030: End of file was encountered."), 2030);
      }
      const std::uint8_t* p = b.bytes.data() + b.position;
      std::uint32_t c =
          std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
      // After an early end the position stands behind the last whole pixel read.
      b.position += 4;
      px.argb[std::size_t(y) * std::size_t(px.width) + std::size_t(x)] = px.transparent ? c : c | 0xFF000000u;
    }
  touched(px);
  return Value();
}

Value ignore(Vm&, const Value&, Args) { return Value(); }

// ---- Bitmap ----

void show(Vm& vm, const Value& self, const Value& data) {
  rt::DisplayObject* node = displayNodeOf(vm, self);
  if (!node) return;
  // The script's object is kept for getBitmapData, while the node gets only the pixel store,
  // shared with the BitmapData. An object of another class is kept too, but gives the node no
  // pixels.
  self.o->dyn.set(QStringLiteral("__bitmapData"), data.isObject() ? data : Value::null());
  auto px = data.isObject() && data.o->cls && data.o->cls->isSubclassOf(gBitmapData)
                ? std::static_pointer_cast<BitmapPixels>(data.o->native)
                : nullptr;
  node->pixels = px;
}

Value bitmapInit(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  Value data = arg(a, 0);
  // A Bitmap class bound to one of the movie's bitmaps shows that bitmap.
  if (!data.isObject())
    if (const std::uint16_t id = symbolOf(vm, self.o->cls, gBitmap)) {
      auto px = std::make_shared<BitmapPixels>();
      if (vm.host.libraryBitmap(id, *px) && px->width > 0 && px->height > 0) {
        // The BitmapData is put together by hand, with the store and its memory count set here
        // just as bitmapDataInit does for a bound class.
        const ObjRef o = vm.newObject(gBitmapData);
        vm.noteGrowth(px->argb.size() * 4);
        o->nativeBytes = px->argb.size() * 4;
        o->native = std::move(px);
        data = Value::object(o);
      }
    }
  show(vm, self, data);
  self.o->dyn.set(QStringLiteral("pixelSnapping"),
                  a.size() > 1 ? Value::string(vm.toString(a[1])) : Value::string(QStringLiteral("auto")));
  // Smoothing is off unless the third argument turns it on.
  if (rt::DisplayObject* node = displayNodeOf(vm, self)) node->smoothing = a.size() > 2 && vm.toBoolean(a[2]);
  return Value();
}
Value getSmoothing(Vm& vm, const Value& s, Args) {
  rt::DisplayObject* node = displayNodeOf(vm, s);
  return Value::boolean(node && node->smoothing);
}
Value setSmoothing(Vm& vm, const Value& s, Args a) {
  if (rt::DisplayObject* node = displayNodeOf(vm, s)) node->smoothing = vm.toBoolean(arg(a, 0));
  return Value();
}
Value getBitmapData(Vm&, const Value& s, Args) {
  const Value* v = s.isObject() ? s.o->dyn.find(QStringLiteral("__bitmapData")) : nullptr;
  return v ? *v : Value::null();
}
// Passing null takes the pixels off the node, so the Bitmap shows nothing until it is given new
// data.
Value setBitmapData(Vm& vm, const Value& s, Args a) {
  show(vm, s, arg(a, 0));
  return Value();
}

std::shared_ptr<Method> native(Class* c, NativeFn fn) {
  auto m = std::make_shared<Method>();
  m->native = fn;
  m->owner = c;
  return m;
}

}  // namespace

// For code outside this unit, which may read the pixels but not write them; null for a disposed
// bitmap or another kind of value.
std::shared_ptr<const BitmapPixels> bitmapDataPixels(const Value& v) { return storeOf(v); }

void installBitmap(Vm& vm, Class* displayObject) {
  const QString display = QStringLiteral("flash.display");
  gBitmapData = vm.defineClass(display, QStringLiteral("BitmapData"), vm.cObject, Kind::Plain, false);
  gBitmapData->iinit = native(gBitmapData, bitmapDataInit);
  struct Acc {
    const char* name;
    NativeFn get;
  };
  const Acc props[] = {
      {"width", getWidth}, {"height", getHeight}, {"transparent", getTransparent}, {"rect", getRect}};
  // No setter is given, so a script can read these properties but not assign them.
  for (const Acc& p : props) vm.defineAccessor(gBitmapData, str(p.name), p.get, nullptr);
  struct M {
    const char* name;
    NativeFn fn;
  };
  const M methods[] = {
      {"getPixel", getPixel},
      {"getPixel32", getPixel32},
      {"setPixel", setPixel},
      {"setPixel32", setPixel32},
      {"fillRect", fillRect},
      {"copyPixels", copyPixels},
      {"draw", draw},
      {"clone", clone},
      {"dispose", dispose},
      {"scroll", scroll},
      {"colorTransform", colorTransform},
      {"getPixels", getPixels},
      {"setPixels", setPixels},
      // The pixels are drawn from at each frame anyway: nothing to hold back.
      {"lock", ignore},
      {"unlock", ignore},
  };
  for (const M& m : methods) vm.defineMethod(gBitmapData, str(m.name), m.fn);

  // The class passed in becomes the base of Bitmap, so it has to be defined before installBitmap
  // is called.
  gBitmap = vm.defineClass(display, QStringLiteral("Bitmap"), displayObject, Kind::DisplayObject, false);
  gBitmap->iinit = native(gBitmap, bitmapInit);
  vm.defineAccessor(gBitmap, QStringLiteral("bitmapData"), getBitmapData, setBitmapData);
  vm.defineAccessor(gBitmap, QStringLiteral("smoothing"), getSmoothing, setSmoothing);
  Class* snapping = vm.defineClass(display, QStringLiteral("PixelSnapping"), vm.cObject);
  // The values are the names in lower case; "auto" is also what bitmapInit stores when no snapping
  // is passed.
  for (const char* k : {"AUTO", "ALWAYS", "NEVER"})
    vm.defineConst(snapping, str(k), Value::string(str(k).toLower()));
}

}  // namespace movie::avm2
