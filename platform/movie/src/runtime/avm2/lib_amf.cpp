// ByteArray.writeObject / readObject in AMF3 and AMF0 (by the array's objectEncoding), as the
// public AMF specifications lay them out; flash.net.registerClassAlias / getClassByAlias and
// flash.utils.IExternalizable. Typed objects keep their class through its alias; without
// one they come back as plain objects. Reading is bounded: nesting, counts that cannot fit in
// the bytes left, and references out of range are errors, never allocations or crashes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

// Depth starts at 0 for the value passed in and grows by one per level, so 257 levels pass and the
// next one throws. It bounds the recursion of the value methods in both Writer and Reader.
constexpr int kMaxDepth = 256;

// Gives the receiver's object after checking its kind. The methods installed on ByteArray go
// through this before touching bytes, position or objectEncoding.
Object& byteArray(Vm& vm, const Value& self) {
  if (!self.isObject() || self.o->kind != Kind::ByteArray)
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("A ByteArray method was called on something else."), 1034);
  return *self.o;
}

// Marked noreturn, as is damaged, so value-returning methods can end in a call to either without a
// return statement after it.
[[noreturn]] void eof(Vm& vm) {
  vm.throwError(QStringLiteral("EOFError"), QStringLiteral("End of file was encountered."), 2030);
}
[[noreturn]] void damaged(Vm& vm, const char* what) {
  vm.throwError(QStringLiteral("RangeError"),
                QStringLiteral("The AMF data is damaged: %1.").arg(QLatin1String(what)), 2006);
}

bool isXml(const Value& v) { return v.isObject() && v.o->kind == Kind::Xml; }

// Public variables of a class, in slot order: the sealed members of its AMF traits.
std::vector<QString> sealedNames(const Class* c) {
  std::vector<std::pair<int, QString>> bySlot;
  for (const auto& [key, b] : c->instance.map)
    if (key.ns == 0 && b.k == Binding::K::Slot) bySlot.emplace_back(b.slot, key.name);
  std::sort(bySlot.begin(), bySlot.end());
  std::vector<QString> out;
  for (auto& s : bySlot) out.push_back(std::move(s.second));
  return out;
}

// Encodes one value tree into the target array at its current position. value3 and value0 recurse
// through the tree and every byte ends up in bytes(). The string and object tables live as long as
// the Writer, and their indices must grow in step with those Reader builds, or references would
// resolve to the wrong entry.
class Writer {
 public:
  Writer(Vm& vm, const Value& target) : vm_(vm), target_(target), b_(byteArray(vm, target)) {}

  // Writes at the position, over bytes already there, and grows the array only for the part past
  // its end: with length 10, position 8 and n 5, the end is 13 and 3 bytes are added. The limit is
  // tested before the resize, so a refused write changes nothing. If the position lies past the
  // end, the resize fills the gap with zeros.
  void bytes(const std::uint8_t* p, std::size_t n) {
    const std::size_t to = b_.position + n;
    if (to > vm_.limits.byteArrayBytes)
      vm_.throwError(QStringLiteral("flash.errors.MemoryError"),
                     QStringLiteral("A byte array larger than the player allows."), 1000);
    if (b_.bytes.size() < to) {
      vm_.noteGrowth(to - b_.bytes.size());
      b_.bytes.resize(to);
    }
    std::memcpy(b_.bytes.data() + b_.position, p, n);
    b_.position = to;
  }
  void u8(std::uint8_t v) { bytes(&v, 1); }
  // The multi-byte writers put the high byte first by shifting, whatever the host's byte order.
  void u16(std::uint16_t v) {
    std::uint8_t p[] = {std::uint8_t(v >> 8), std::uint8_t(v)};
    bytes(p, 2);
  }
  void u32(std::uint32_t v) {
    std::uint8_t p[] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    bytes(p, 4);
  }
  void f64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    u32(std::uint32_t(bits >> 32));
    u32(std::uint32_t(bits));
  }
  // Variable-length integer of 29 bits: seven bits per byte with the top bit meaning that more
  // follow, except that a fourth byte carries a full eight. 127 is the single byte 7F, 128 becomes
  // 81 00, and 0x200000 becomes 80 C0 80 00. Higher bits are masked off, which is what lets
  // negative integers through.
  void u29(std::uint32_t v) {
    v &= 0x1FFFFFFF;
    if (v < 0x80) {
      u8(std::uint8_t(v));
    } else if (v < 0x4000) {
      u8(std::uint8_t(v >> 7 | 0x80)), u8(std::uint8_t(v & 0x7F));
    } else if (v < 0x200000) {
      u8(std::uint8_t(v >> 14 | 0x80)), u8(std::uint8_t(v >> 7 | 0x80)), u8(std::uint8_t(v & 0x7F));
    } else {
      u8(std::uint8_t(v >> 22 | 0x80)), u8(std::uint8_t(v >> 15 | 0x80)), u8(std::uint8_t(v >> 8 | 0x80));
      u8(std::uint8_t(v));
    }
  }

  // ---- AMF3 ----
  void string3(const QString& s) {
    if (s.isEmpty()) return u29(1);  // the empty string is never a reference
    if (auto it = strings_.find(s); it != strings_.end()) return u29(std::uint32_t(it->second) << 1);
    strings_.emplace(s, strings_.size());
    const QByteArray utf = s.toUtf8();
    u29(std::uint32_t(utf.size()) << 1 | 1);
    bytes(reinterpret_cast<const std::uint8_t*>(utf.constData()), std::size_t(utf.size()));
  }
  // An object seen before goes as a reference; true when it did.
  bool reference3(const Object* o) {
    if (auto it = objects_.find(o); it != objects_.end()) {
      u29(std::uint32_t(it->second) << 1);
      return true;
    }
    objects_.emplace(o, objects_.size());
    return false;
  }
  // Writes a type marker and then the body. In the returns below, the comma operator runs the
  // marker call before the body call.
  void value3(const Value& v, int depth) {
    if (depth > kMaxDepth)
      vm_.throwError(QStringLiteral("Error"), QStringLiteral("The object nests too deep to write."), 1000);
    switch (v.t) {
      case Value::T::Undefined:
        return u8(0x00);
      case Value::T::Null:
        return u8(0x01);
      case Value::T::Bool:
        return u8(v.b ? 0x03 : 0x02);
      case Value::T::Int:
        // The integer form holds -268435456 to 268435455; anything outside goes as a double. -1 is
        // masked to 0x1FFFFFFF and Reader restores the sign from bit 28.
        if (v.i >= -(1 << 28) && v.i < (1 << 28)) return u8(0x04), u29(std::uint32_t(v.i));
        return u8(0x05), f64(v.i);
      case Value::T::Number:
        return u8(0x05), f64(v.d);
      case Value::T::String:
        return u8(0x06), string3(v.s);
      case Value::T::Object:
        break;
    }
    Object& o = *v.o;
    if (o.kind == Kind::Date) {
      u8(0x08);
      // The 1 means that the date follows inline; the header's other bits carry nothing here.
      if (!reference3(&o)) u29(1), f64(o.number);
      return;
    }
    if (isXml(v)) {
      u8(0x0B);
      if (reference3(&o)) return;
      const QByteArray utf =
          vm_.toString(vm_.callProperty(v, vm_.pub(QStringLiteral("toXMLString")), {})).toUtf8();
      // The XML text is written directly and not through string3, so it takes no index in the
      // string table. Reader does the same.
      u29(std::uint32_t(utf.size()) << 1 | 1);
      return bytes(reinterpret_cast<const std::uint8_t*>(utf.constData()), std::size_t(utf.size()));
    }
    if (o.kind == Kind::ByteArray) {
      u8(0x0C);
      if (reference3(&o)) return;
      const std::vector<std::uint8_t> copy = o.bytes;  // it may be the array written to
      u29(std::uint32_t(copy.size()) << 1 | 1);
      return bytes(copy.data(), copy.size());
    }
    if (o.kind == Kind::Array || o.kind == Kind::Vector) {
      u8(0x09);
      if (reference3(&o)) return;
      // Works on a copy because writing an element can run script, such as a writeExternal method.
      // A change to the array then cannot upset the loop or make the count just written wrong.
      const std::vector<Value> elems = o.elems;
      u29(std::uint32_t(elems.size()) << 1 | 1);
      // Named properties come before the dense elements. With no names this writes just the
      // closing empty string, the byte 01.
      dynamic3(o, depth);
      for (const Value& e : elems) value3(e, depth + 1);
      return;
    }
    // Returns ahead of reference3, so a function or class takes no index in the object table.
    // Reader adds none for undefined either.
    if (o.kind == Kind::Function || o.kind == Kind::Class) return u8(0x00);  // not data
    u8(0x0A);
    if (reference3(&o)) return;
    const QString alias = vm_.aliasOf(o.cls);
    // cExternalizable is null until installAmf has set it, hence the test before the subclass
    // check.
    const bool external = vm_.cExternalizable && o.cls->isSubclassOf(vm_.cExternalizable);
    if (external) {
      if (alias.isEmpty())
        vm_.throwError(QStringLiteral("ArgumentError"),
                       QStringLiteral("Class %1 is externalizable but has no alias.").arg(o.cls->name), 2004);
      // The bits 1, 2 and 4 say inline object, inline traits and externalizable. No length follows
      // the alias: the body is whatever writeExternal puts into the target, so readExternal has to
      // consume exactly the same bytes.
      u29(0x07);
      string3(alias);
      Value a[] = {target_};
      vm_.callProperty(v, vm_.pub(QStringLiteral("writeExternal")), a);
      return;
    }
    const std::vector<QString> sealed = o.cls == vm_.cObject ? std::vector<QString>{} : sealedNames(o.cls);
    const bool dyn = !o.cls->sealed;
    // The header packs the sealed count above four flag bits. Two sealed members on a dynamic
    // class give 2 << 4 | 8 | 3 = 0x2B. Traits are written inline each time, never as a reference
    // to earlier ones.
    u29(std::uint32_t(sealed.size()) << 4 | (dyn ? 0x08 : 0) | 0x03);
    string3(alias);
    // All the names go first and then all the values in the same order; Reader pairs them by
    // position alone.
    for (const QString& s : sealed) string3(s);
    for (const QString& s : sealed) value3(vm_.get(v, s), depth + 1);
    if (dyn) dynamic3(o, depth);
  }
  // Dynamic properties, name then value, closed by the empty string.
  void dynamic3(const Object& o, int depth) {
    std::vector<std::pair<QString, Value>> props;
    for (std::size_t i = 0; i < o.dyn.entries(); ++i)
      if (o.dyn.live(i) && !o.dyn.at(i).second.isObject())
        props.push_back(o.dyn.at(i));
      else if (o.dyn.live(i) && o.dyn.at(i).second.o->kind != Kind::Function)
        props.push_back(o.dyn.at(i));
    for (const auto& [k, val] : props) {
      string3(k);
      value3(val, depth + 1);
    }
    u29(1);
  }

  // ---- AMF0 ----
  void string0(const QString& s) {
    const QByteArray utf = s.toUtf8();
    if (utf.size() > 0xFFFF) {
      u8(0x0C);
      u32(std::uint32_t(utf.size()));
    } else {
      u8(0x02);
      u16(std::uint16_t(utf.size()));
    }
    bytes(reinterpret_cast<const std::uint8_t*>(utf.constData()), std::size_t(utf.size()));
  }
  // A name has no marker and no long form, so it is cut to the 65535 bytes its length field can
  // express.
  void name0(const QString& s) {
    const QByteArray utf = s.toUtf8().left(0xFFFF);
    u16(std::uint16_t(utf.size()));
    bytes(reinterpret_cast<const std::uint8_t*>(utf.constData()), std::size_t(utf.size()));
  }
  void value0(const Value& v, int depth) {
    if (depth > kMaxDepth)
      vm_.throwError(QStringLiteral("Error"), QStringLiteral("The object nests too deep to write."), 1000);
    switch (v.t) {
      case Value::T::Undefined:
        return u8(0x06);
      case Value::T::Null:
        return u8(0x05);
      case Value::T::Bool:
        return u8(0x01), u8(v.b ? 1 : 0);
      case Value::T::Int:
      case Value::T::Number:
        // AMF0 has a single number type, so an int is written as a double and reads back as a
        // Number.
        return u8(0x00), f64(v.num());
      case Value::T::String:
        return string0(v.s);
      case Value::T::Object:
        break;
    }
    Object& o = *v.o;
    // The trailing 16 bits are the time zone field. The date is not entered in the object table,
    // which matches Reader's AMF0 branch; adding it on one side alone would shift later
    // references.
    if (o.kind == Kind::Date) return u8(0x0B), f64(o.number), u16(0);
    if (isXml(v)) {
      const QByteArray utf =
          vm_.toString(vm_.callProperty(v, vm_.pub(QStringLiteral("toXMLString")), {})).toUtf8();
      u8(0x0F);
      u32(std::uint32_t(utf.size()));
      return bytes(reinterpret_cast<const std::uint8_t*>(utf.constData()), std::size_t(utf.size()));
    }
    if (o.kind == Kind::Function || o.kind == Kind::Class) return u8(0x06);
    // References have 16 bits, so an object whose index is above 65535 is written out in full
    // again.
    if (auto it = objects_.find(&o); it != objects_.end() && it->second <= 0xFFFF)
      return u8(0x07), u16(std::uint16_t(it->second));
    objects_.emplace(&o, objects_.size());
    if (o.kind == Kind::Array || o.kind == Kind::Vector) {
      // Only the elements are written, because this array form has no place for names. The copy
      // keeps the count true if writing an element runs script that changes the array.
      const std::vector<Value> elems = o.elems;
      u8(0x0A);
      u32(std::uint32_t(elems.size()));
      for (const Value& e : elems) value0(e, depth + 1);
      return;
    }
    const QString alias = vm_.aliasOf(o.cls);
    if (alias.isEmpty()) {
      u8(0x03);
    } else {
      u8(0x10);
      name0(alias);
    }
    if (o.cls != vm_.cObject)
      for (const QString& s : sealedNames(o.cls)) name0(s), value0(vm_.get(v, s), depth + 1);
    // Unlike dynamic3, this keeps the names of function properties; value0 writes their values as
    // undefined.
    for (std::size_t i = 0; i < o.dyn.entries(); ++i)
      if (o.dyn.live(i)) name0(o.dyn.at(i).first), value0(o.dyn.at(i).second, depth + 1);
    // An empty name followed by the byte 09 ends the object. properties0 in Reader looks for
    // exactly this pair.
    u16(0);
    u8(0x09);
  }

 private:
  Vm& vm_;
  Value target_;
  Object& b_;
  std::unordered_map<QString, std::size_t> strings_;
  std::unordered_map<const Object*, std::size_t> objects_;
};

// Decodes one value from the source array's position onward, advancing it as it goes. All input is
// fetched through take(), which checks the bytes left, except for single-byte looks at a marker.
// The tables fill in the order values are met, and an index in the data means a place in that
// order.
class Reader {
 public:
  Reader(Vm& vm, const Value& source) : vm_(vm), source_(source), b_(byteArray(vm, source)) {}

  // The position can lie past the end; that counts as nothing left instead of wrapping round to a
  // huge unsigned number.
  std::size_t left() const { return b_.position < b_.bytes.size() ? b_.bytes.size() - b_.position : 0; }
  // The pointer goes straight into the array's storage, so it must be used before anything can
  // resize the array. On a short read the position stays where it was.
  const std::uint8_t* take(std::size_t n) {
    if (left() < n) eof(vm_);
    const std::uint8_t* p = b_.bytes.data() + b_.position;
    b_.position += n;
    return p;
  }
  std::uint8_t u8() { return *take(1); }
  std::uint16_t u16() {
    const auto* p = take(2);
    return std::uint16_t(p[0] << 8 | p[1]);
  }
  std::uint32_t u32() {
    const auto* p = take(4);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
  }
  double f64() {
    // Declarators in one declaration are evaluated left to right, so the high half is read first.
    // Two reads inside a single expression would have no such guarantee.
    const std::uint64_t hi = u32(), lo = u32();
    const std::uint64_t bits = hi << 32 | lo;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  // Reads up to three bytes of seven bits while the top bit is set; a fourth byte gives all its
  // eight bits. 81 00 gives 1 << 7 | 0 = 128. The loop bound keeps the result within 29 bits.
  std::uint32_t u29() {
    std::uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
      const std::uint8_t c = u8();
      if (!(c & 0x80)) return v << 7 | c;
      v = v << 7 | (c & 0x7F);
    }
    return v << 8 | u8();
  }
  // The limit is in characters but n is in bytes. UTF-8 never decodes to more UTF-16 units than it
  // has bytes, so testing n before decoding is enough.
  QString utf8(std::size_t n) {
    if (n > std::size_t(vm_.limits.stringChars)) damaged(vm_, "a string longer than the player allows");
    const auto* p = take(n);
    return QString::fromUtf8(reinterpret_cast<const char*>(p), qsizetype(n));
  }
  // A count of items that each take at least one byte: never more than the bytes left.
  std::size_t count(std::uint32_t n) {
    if (n > left() || n > vm_.limits.arrayLength) damaged(vm_, "a count past the data");
    return n;
  }

  // ---- AMF3 ----
  QString string3() {
    const std::uint32_t h = u29();
    if (!(h & 1)) {
      if ((h >> 1) >= strings_.size()) damaged(vm_, "a string reference out of range");
      return strings_[h >> 1];
    }
    QString s = utf8(h >> 1);
    // Empty strings get no index because Writer gives them none; storing one would shift every
    // later reference.
    if (!s.isEmpty()) strings_.push_back(s);
    return s;
  }
  // The caller has already seen a clear low bit, and the remaining bits are the index: a header of
  // 4 means the third object.
  Value ref3(std::uint32_t h) {
    if ((h >> 1) >= objects_.size()) damaged(vm_, "an object reference out of range");
    return objects_[h >> 1];
  }
  Value value3(int depth) {
    if (depth > kMaxDepth) damaged(vm_, "objects nest too deep");
    switch (u8()) {
      case 0x00:
        return Value();
      case 0x01:
        return Value::null();
      case 0x02:
        return Value::boolean(false);
      case 0x03:
        return Value::boolean(true);
      case 0x04: {
        const std::uint32_t u = u29();
        // Bit 28 is the sign of the 29-bit value. 0x1FFFFFFF has it set, so the top three bits are
        // filled in and the result is -1.
        return Value::integer(u & 0x10000000 ? std::int32_t(u | 0xE0000000) : std::int32_t(u));
      }
      case 0x05:
        return Value::number(f64());
      case 0x06:
        return Value::string(string3());
      case 0x07:
      case 0x0B: {  // XML
        const std::uint32_t h = u29();
        if (!(h & 1)) return ref3(h);
        Value text[] = {Value::string(utf8(h >> 1))};
        const Value x = vm_.constructClass(vm_.cXml, text);
        objects_.push_back(x);
        return x;
      }
      case 0x08: {
        const std::uint32_t h = u29();
        if (!(h & 1)) return ref3(h);
        auto d = vm_.newObject(vm_.cDate);
        d->kind = Kind::Date;
        d->number = f64();
        objects_.push_back(Value::object(d));
        return Value::object(d);
      }
      case 0x09: {
        const std::uint32_t h = u29();
        if (!(h & 1)) return ref3(h);
        const std::size_t dense = count(h >> 1);
        const Value a = Value::object(vm_.newArray());
        // Stored before the contents are read, so an element can refer back to the array that
        // holds it.
        objects_.push_back(a);
        // Names run until the empty string, then the dense elements follow, each set at the
        // array's current length.
        for (QString k = string3(); !k.isEmpty(); k = string3()) vm_.set(a, k, value3(depth + 1));
        for (std::size_t i = 0; i < dense; ++i)
          vm_.setProperty(a, vm_.pub(QString::number(a.o->elems.size())), value3(depth + 1));
        return a;
      }
      case 0x0A:
        return object3(depth);
      case 0x0C: {
        const std::uint32_t h = u29();
        if (!(h & 1)) return ref3(h);
        const std::size_t n = h >> 1;
        // The claimed length is checked before an object is made for it. The pointer is taken
        // after construction, since code run by a constructor could move the source's storage.
        if (n > left()) eof(vm_);
        const Value out = vm_.constructClass(vm_.cByteArray, {});
        const auto* p = take(n);
        vm_.noteGrowth(n);
        out.o->bytes.assign(p, p + n);
        objects_.push_back(out);
        return out;
      }
      case 0x0D:
      case 0x0E:
      case 0x0F:
      case 0x10:
        return vector3(depth);
      default:
        damaged(vm_, "an unknown type marker");
    }
  }
  Value vector3(int depth) {
    // value3 has just consumed the marker, so it is the byte behind the position. This must stay
    // ahead of the reads below, which move the position.
    const std::uint8_t type = b_.bytes[b_.position - 1];
    const std::uint32_t h = u29();
    if (!(h & 1)) return ref3(h);
    const std::size_t n = count(h >> 1);
    // The flag is read to keep the position right and then dropped; the result is an ordinary
    // array.
    u8();                         // fixed
    if (type == 0x10) string3();  // the element type's name
    std::vector<Value> items;
    for (std::size_t i = 0; i < n; ++i) {
      // Unsigned items become Numbers because the upper half of their range, such as 4294967295,
      // does not fit a signed 32-bit integer.
      if (type == 0x0D)
        items.push_back(Value::integer(std::int32_t(u32())));
      else if (type == 0x0E)
        items.push_back(Value::number(double(u32())));
      else if (type == 0x0F)
        items.push_back(Value::number(f64()));
      else
        items.push_back(value3(depth + 1));
    }
    const Value a = Value::object(vm_.newArray(std::move(items)));
    objects_.push_back(a);
    return a;
  }
  // The shape of an object as read from the data. It is kept in traits_ so that later objects of
  // the same shape can name it by index.
  struct Traits3 {
    QString alias;
    bool external = false, dynamic = false;
    std::vector<QString> sealed;
  };
  // The header is read from the low bit up: bit 0 inline object, bit 1 inline traits, bit 2
  // externalizable, bit 3 dynamic, and the sealed count from bit 4. 0x2B is thus an inline dynamic
  // object with two sealed names. When bit 1 is clear, the bits above it are a traits index.
  Value object3(int depth) {
    const std::uint32_t h = u29();
    if (!(h & 1)) return ref3(h);
    Traits3 t;
    if (!(h & 2)) {
      if ((h >> 2) >= traits_.size()) damaged(vm_, "a traits reference out of range");
      // A copy, not a reference: reading the members can recurse into this method and grow
      // traits_, which may move its elements.
      t = traits_[h >> 2];
    } else {
      t.external = h & 4;
      t.dynamic = h & 8;
      t.alias = string3();
      const std::size_t n = count(h >> 4);
      for (std::size_t i = 0; i < n; ++i) t.sealed.push_back(string3());
      traits_.push_back(t);
    }
    Class* c = t.alias.isEmpty() ? nullptr : vm_.classByAlias(t.alias);
    // An unknown alias is tolerated for ordinary objects, which become plain ones. An
    // externalizable body can be decoded only by its class, so here the reading has to stop.
    if (t.external && !c)
      vm_.throwError(QStringLiteral("ReferenceError"),
                     QStringLiteral("Class %1 could not be found.").arg(t.alias), 1014);
    const Value o = c ? vm_.constructClass(c, {}) : Value::object(vm_.newPlain());
    // Stored before any member is read, so members can refer to their owner and nested objects get
    // later indices.
    objects_.push_back(o);
    if (t.external) {
      Value a[] = {source_};
      vm_.callProperty(o, vm_.pub(QStringLiteral("readExternal")), a);
      return o;
    }
    for (const QString& s : t.sealed) vm_.set(o, s, value3(depth + 1));
    if (t.dynamic)
      for (QString k = string3(); !k.isEmpty(); k = string3()) vm_.set(o, k, value3(depth + 1));
    return o;
  }

  // ---- AMF0 ----
  QString name0() { return utf8(u16()); }
  Value value0(int depth) {
    if (depth > kMaxDepth) damaged(vm_, "objects nest too deep");
    switch (u8()) {
      case 0x00:
        return Value::number(f64());
      case 0x01:
        return Value::boolean(u8() != 0);
      case 0x02:
        return Value::string(utf8(u16()));
      case 0x0C:
        return Value::string(utf8(u32()));
      case 0x0F: {
        Value text[] = {Value::string(utf8(u32()))};
        return vm_.constructClass(vm_.cXml, text);
      }
      case 0x05:
        return Value::null();
      case 0x06:
      case 0x0D:
        return Value();
      case 0x07: {
        // AMF0 references are plain 16-bit indices with no flag bit, as they have a marker of
        // their own.
        const std::uint16_t i = u16();
        if (i >= objects_.size()) damaged(vm_, "an object reference out of range");
        return objects_[i];
      }
      case 0x0B: {
        auto d = vm_.newObject(vm_.cDate);
        d->kind = Kind::Date;
        d->number = f64();
        u16();  // time zone: not used
        return Value::object(d);
      }
      case 0x0A: {
        // Each element has at least its marker byte, so the count can be held against the bytes
        // left.
        const std::size_t n = count(u32());
        const Value a = Value::object(vm_.newArray());
        objects_.push_back(a);
        for (std::size_t i = 0; i < n; ++i)
          vm_.setProperty(a, vm_.pub(QString::number(i)), value0(depth + 1));
        return a;
      }
      case 0x08: {
        u32();  // the count is a hint; the properties end with the end marker
        const Value a = Value::object(vm_.newArray());
        objects_.push_back(a);
        properties0(a, depth);
        return a;
      }
      case 0x03:
      case 0x10: {
        // Fetched before name0 moves the position on. Only the typed form, 0x10, carries an alias;
        // one that is not registered gives a plain object.
        const std::uint8_t marker = b_.bytes[b_.position - 1];
        Class* c = marker == 0x10 ? vm_.classByAlias(name0()) : nullptr;
        const Value o = c ? vm_.constructClass(c, {}) : Value::object(vm_.newPlain());
        objects_.push_back(o);
        properties0(o, depth);
        return o;
      }
      case 0x11:
        return value3(depth);
      default:
        damaged(vm_, "an unknown type marker");
    }
  }
  // An empty name ends the object only when the byte 09 comes next; otherwise it is the name of a
  // property. left() is tested before the look ahead, so truncated data reaches value0 and ends in
  // the end-of-file error.
  void properties0(const Value& o, int depth) {
    for (;;) {
      const QString k = name0();
      if (k.isEmpty() && left() && b_.bytes[b_.position] == 0x09) {
        ++b_.position;
        return;
      }
      vm_.set(o, k, value0(depth + 1));
    }
  }

 private:
  Vm& vm_;
  Value source_;
  Object& b_;
  std::vector<QString> strings_;
  std::vector<Value> objects_;
  std::vector<Traits3> traits_;
};

Value writeObject(Vm& vm, const Value& self, Args a) {
  // A fresh Writer for each call means fresh tables, so references never point at values written
  // by an earlier call.
  Writer w(vm, self);
  if (byteArray(vm, self).objectEncoding == 0)
    w.value0(arg(a, 0), 0);
  else
    w.value3(arg(a, 0), 0);
  return Value();
}

Value readObject(Vm& vm, const Value& self, Args) {
  Reader r(vm, self);
  // The encoding has to be the one the data was written with, as the markers differ: 05 is null in
  // AMF0 but starts a double in AMF3.
  return byteArray(vm, self).objectEncoding == 0 ? r.value0(0) : r.value3(0);
}

Value encodingGet(Vm& vm, const Value& self, Args) {
  return Value::integer(byteArray(vm, self).objectEncoding);
}
// The value is converted and checked before it is stored, so a refused one leaves the old encoding
// in place.
Value encodingSet(Vm& vm, const Value& self, Args a) {
  const std::int32_t e = vm.toInt(arg(a, 0));
  if (e != 0 && e != 3)
    vm.throwError(QStringLiteral("ArgumentError"), QStringLiteral("The object encoding is not 0 or 3."),
                  2008);
  byteArray(vm, self).objectEncoding = e;
  return Value();
}

Value registerClassAlias(Vm& vm, const Value&, Args a) {
  const QString alias = vm.toString(arg(a, 0));
  const Value c = arg(a, 1);
  // Testing for the Class kind turns away null and ordinary objects alike, before classInfo is
  // used.
  if (!c.isObject() || c.o->kind != Kind::Class)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter classObject must be non-null."),
                  2007);
  vm.registerAlias(alias, c.o->classInfo);
  return Value();
}

Value getClassByAlias(Vm& vm, const Value&, Args a) {
  const QString alias = vm.toString(arg(a, 0));
  Class* c = vm.classByAlias(alias);
  // An unknown alias is an error here, whereas Reader falls back to a plain object for data that
  // is not externalizable.
  if (!c)
    vm.throwError(QStringLiteral("ReferenceError"), QStringLiteral("Class %1 could not be found.").arg(alias),
                  1014);
  return Value::object(c->object);
}

}  // namespace

void installAmf(Vm& vm) {
  vm.defineMethod(vm.cByteArray, QStringLiteral("writeObject"), writeObject);
  vm.defineMethod(vm.cByteArray, QStringLiteral("readObject"), readObject);
  vm.defineAccessor(vm.cByteArray, QStringLiteral("objectEncoding"), encodingGet, encodingSet);
  vm.defineConst(vm.cByteArray, QStringLiteral("defaultObjectEncoding"), Value::integer(3));
  Class* encoding = vm.defineClass(QStringLiteral("flash.net"), QStringLiteral("ObjectEncoding"), vm.cObject);
  vm.defineConst(encoding, QStringLiteral("AMF0"), Value::integer(0));
  vm.defineConst(encoding, QStringLiteral("AMF3"), Value::integer(3));
  vm.defineConst(encoding, QStringLiteral("DEFAULT"), Value::integer(3));
  vm.defineGlobalFunction(QStringLiteral("flash.net"), QStringLiteral("registerClassAlias"),
                          registerClassAlias);
  vm.defineGlobalFunction(QStringLiteral("flash.net"), QStringLiteral("getClassByAlias"), getClassByAlias);
  // Writer tests classes against this one to choose between writeExternal and writing members
  // itself.
  vm.cExternalizable =
      vm.defineClass(QStringLiteral("flash.utils"), QStringLiteral("IExternalizable"), vm.cObject);
  vm.cExternalizable->isInterface = true;
  // Code typed by IDataInput / IDataOutput (as writeExternal and readExternal are) calls in
  // the interface's namespace: ByteArray answers there too.
  const struct {
    const char* name;
    std::initializer_list<const char*> members;
  } interfaces[] = {
      {"IDataOutput",
       {"writeByte", "writeBoolean", "writeShort", "writeInt", "writeUnsignedInt", "writeFloat",
        "writeDouble", "writeUTF", "writeUTFBytes", "writeMultiByte", "writeBytes", "writeObject", "endian",
        "objectEncoding"}},
      {"IDataInput",
       {"readByte", "readUnsignedByte", "readBoolean", "readShort", "readUnsignedShort", "readInt",
        "readUnsignedInt", "readFloat", "readDouble", "readUTF", "readUTFBytes", "readMultiByte", "readBytes",
        "readObject", "bytesAvailable", "endian", "objectEncoding"}},
  };
  for (const auto& i : interfaces) {
    Class* c = vm.defineClass(QStringLiteral("flash.utils"), str(i.name), vm.cObject);
    c->isInterface = true;
    vm.cByteArray->interfaces.push_back(c);
    const int ns = vm.internNs(NsKind::Namespace, QStringLiteral("flash.utils:") + str(i.name));
    // Copies each public binding under a key in the interface's namespace, so both names reach the
    // same member. Names ByteArray lacks at this moment are skipped, so its members, including
    // writeObject, readObject and objectEncoding above, must be defined before this loop.
    for (const char* m : i.members)
      if (auto it = vm.cByteArray->instance.map.find(Key{0, str(m)}); it != vm.cByteArray->instance.map.end())
        vm.cByteArray->instance.map[Key{ns, str(m)}] = it->second;
  }
}

}  // namespace movie::avm2
