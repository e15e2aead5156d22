// flash.utils.ByteArray: both byte orders, the read and write methods, and compress /
// uncompress through zlib (zlib and raw deflate formats), within the byte array size cap.
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

// Nearly every method starts here, because a script can call a method on a foreign object. The
// test is on `kind`, which construct sets, so instances of subclasses pass too.
Object& ba(Vm& vm, const Value& self) {
  if (!self.isObject() || self.o->kind != Kind::ByteArray)
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("A ByteArray method was called on something else."), 1034);
  return *self.o;
}

// Makes the array at least `to` bytes long and never shorter. The cap is tested before memory is
// taken, only the added bytes are counted, and the new ones are zero. The position is left to the
// caller.
void grow(Vm& vm, Object& b, std::size_t to) {
  if (to > vm.limits.byteArrayBytes)
    vm.throwError(QStringLiteral("flash.errors.MemoryError"),
                  QStringLiteral("A byte array larger than the player allows."), 1000);
  if (b.bytes.size() < to) {
    vm.noteGrowth(to - b.bytes.size());
    b.bytes.resize(to);
  }
}

// Writes over what is at the position and lengthens the array as needed. A position past the end
// is allowed: at position 10 of an empty array, four bytes give a length of 14 with ten zeros in
// front.
void put(Vm& vm, Object& b, const std::uint8_t* p, std::size_t n, bool ordered) {
  grow(vm, b, b.position + n);
  // `p` holds numbers low byte first, so big-endian order means walking it backwards: the short
  // 0x0102 arrives as 02 01 and is stored as 01 02. Text and raw bytes pass `ordered` as false and
  // are never turned round.
  for (std::size_t i = 0; i < n; ++i)
    b.bytes[b.position + i] = ordered && !b.littleEndian ? p[n - 1 - i] : p[i];
  b.position += n;
}

void take(Vm& vm, Object& b, std::uint8_t* p, std::size_t n, bool ordered) {
  // The position can lie past the end, so that is tested first; the unsigned subtraction after it
  // would otherwise wrap. A failed read moves nothing.
  if (b.position > b.bytes.size() || b.bytes.size() - b.position < n)
    vm.throwError(QStringLiteral("EOFError"), QStringLiteral("End of file was encountered."), 2030);
  for (std::size_t i = 0; i < n; ++i)
    p[i] = ordered && !b.littleEndian ? b.bytes[b.position + n - 1 - i] : b.bytes[b.position + i];
  b.position += n;
}

// All number writers end here. T alone decides how many bytes are written, so each caller has to
// convert to the exact width first.
template <typename T>
void writeNum(Vm& vm, const Value& self, T v) {
  std::uint8_t buf[sizeof(T)];
  std::memcpy(buf, &v, sizeof(T));  // the host is little-endian
  put(vm, ba(vm, self), buf, sizeof(T), true);
}

// The counterpart of writeNum. T also decides the sign: the byte FF is -1 as std::int8_t and 255
// as std::uint8_t.
template <typename T>
T readNum(Vm& vm, const Value& self) {
  std::uint8_t buf[sizeof(T)];
  take(vm, ba(vm, self), buf, sizeof(T), true);
  T v;
  std::memcpy(&v, buf, sizeof(T));
  return v;
}

Value writeByte(Vm& vm, const Value& s, Args a) {
  // Only the low eight bits are kept, so 300 is written as 44 and -1 as 255.
  writeNum<std::uint8_t>(vm, s, std::uint8_t(vm.toInt(arg(a, 0))));
  return Value();
}
Value writeBoolean(Vm& vm, const Value& s, Args a) {
  writeNum<std::uint8_t>(vm, s, vm.toBoolean(arg(a, 0)) ? 1 : 0);
  return Value();
}
Value writeShort(Vm& vm, const Value& s, Args a) {
  // Only the low sixteen bits are kept: 70,000 is written as 4,464.
  writeNum<std::uint16_t>(vm, s, std::uint16_t(vm.toInt(arg(a, 0))));
  return Value();
}
Value writeInt(Vm& vm, const Value& s, Args a) {
  writeNum<std::int32_t>(vm, s, vm.toInt(arg(a, 0)));
  return Value();
}
Value writeUnsignedInt(Vm& vm, const Value& s, Args a) {
  writeNum<std::uint32_t>(vm, s, vm.toUint(arg(a, 0)));
  return Value();
}
Value writeFloat(Vm& vm, const Value& s, Args a) {
  writeNum<float>(vm, s, float(vm.toNumber(arg(a, 0))));
  return Value();
}
Value writeDouble(Vm& vm, const Value& s, Args a) {
  writeNum<double>(vm, s, vm.toNumber(arg(a, 0)));
  return Value();
}

Value writeUTFBytes(Vm& vm, const Value& s, Args a) {
  // Writes no length, so whoever reads the text back with readUTFBytes has to know the number of
  // bytes.
  const QByteArray u = vm.toString(arg(a, 0)).toUtf8();
  put(vm, ba(vm, s), reinterpret_cast<const std::uint8_t*>(u.constData()), std::size_t(u.size()), false);
  return Value();
}

Value writeUTF(Vm& vm, const Value& s, Args a) {
  const QByteArray u = vm.toString(arg(a, 0)).toUtf8();
  // The prefix has sixteen bits and counts UTF-8 bytes, not characters: a single "é" counts as 2.
  // The test comes before the first write, so a string that is too long leaves the array as it
  // was.
  if (u.size() > 65535)
    vm.throwError(QStringLiteral("RangeError"), QStringLiteral("The string is too long for writeUTF."), 2006);
  writeNum<std::uint16_t>(vm, s, std::uint16_t(u.size()));
  put(vm, ba(vm, s), reinterpret_cast<const std::uint8_t*>(u.constData()), std::size_t(u.size()), false);
  return Value();
}

Value writeBytes(Vm& vm, const Value& s, Args a) {
  Object& src = ba(vm, arg(a, 0));
  // An offset past the end is pulled back to it, which leaves nothing to copy and is no error. A
  // length past the end is one.
  const std::size_t offset = std::min<std::size_t>(vm.toUint(arg(a, 1)), src.bytes.size());
  std::size_t n = a.size() > 2 ? vm.toUint(a[2]) : 0;
  // A length of 0 means "to the end", the same as leaving it out: with 10 bytes and offset 4, six
  // are written.
  if (n == 0) n = src.bytes.size() - offset;
  if (n > src.bytes.size() - offset)
    vm.throwError(QStringLiteral("RangeError"), QStringLiteral("The supplied index is out of bounds."), 2006);
  // The bytes are copied out first because source and target may be the same array, whose storage
  // put may move when it grows.
  const std::vector<std::uint8_t> copy(src.bytes.begin() + std::ptrdiff_t(offset),
                                       src.bytes.begin() + std::ptrdiff_t(offset + n));
  put(vm, ba(vm, s), copy.data(), copy.size(), false);
  return Value();
}

Value readByte(Vm& vm, const Value& s, Args) { return Value::integer(readNum<std::int8_t>(vm, s)); }
Value readUnsignedByte(Vm& vm, const Value& s, Args) { return Value::integer(readNum<std::uint8_t>(vm, s)); }
Value readBoolean(Vm& vm, const Value& s, Args) { return Value::boolean(readNum<std::uint8_t>(vm, s) != 0); }
Value readShort(Vm& vm, const Value& s, Args) { return Value::integer(readNum<std::int16_t>(vm, s)); }
Value readUnsignedShort(Vm& vm, const Value& s, Args) {
  return Value::integer(readNum<std::uint16_t>(vm, s));
}
Value readInt(Vm& vm, const Value& s, Args) { return Value::integer(readNum<std::int32_t>(vm, s)); }
// Given as a number, since values up to 4,294,967,295 do not fit a signed integer.
Value readUnsignedInt(Vm& vm, const Value& s, Args) { return Value::number(readNum<std::uint32_t>(vm, s)); }
Value readFloat(Vm& vm, const Value& s, Args) { return Value::number(double(readNum<float>(vm, s))); }
Value readDouble(Vm& vm, const Value& s, Args) { return Value::number(readNum<double>(vm, s)); }

QString readText(Vm& vm, Object& b, std::size_t n) {
  // The buffer is sized by what the array holds, not by the length asked for, which may come from
  // the data itself.
  std::vector<std::uint8_t> buf(std::min(n, b.bytes.size()));
  // With n larger than the whole array, take throws before it writes anything, so the empty buffer
  // used for an n above the cap is never filled.
  if (n > b.bytes.size()) buf.resize(n > vm.limits.byteArrayBytes ? 0 : n);
  take(vm, b, buf.data(), n, false);
  return QString::fromUtf8(reinterpret_cast<const char*>(buf.data()), qsizetype(buf.size()));
}

Value readUTFBytes(Vm& vm, const Value& s, Args a) {
  return Value::string(readText(vm, ba(vm, s), vm.toUint(arg(a, 0))));
}
Value readUTF(Vm& vm, const Value& s, Args) {
  // The prefix follows the array's byte order. When the text after it is cut short, the error
  // leaves the position behind the prefix.
  const std::size_t n = readNum<std::uint16_t>(vm, s);
  return Value::string(readText(vm, ba(vm, s), n));
}

Value readBytes(Vm& vm, const Value& s, Args a) {
  Object& self = ba(vm, s);
  Object& dst = ba(vm, arg(a, 0));
  const std::size_t offset = vm.toUint(arg(a, 1));
  std::size_t n = a.size() > 2 ? vm.toUint(a[2]) : 0;
  // A position past the end counts as nothing left. With no length given, the call then copies no
  // bytes and raises no error.
  const std::size_t avail = self.position < self.bytes.size() ? self.bytes.size() - self.position : 0;
  if (n == 0) n = avail;
  if (n > avail)
    vm.throwError(QStringLiteral("EOFError"), QStringLiteral("End of file was encountered."), 2030);
  // Copied out first, as the target may be this same array and grow may move its storage.
  const std::vector<std::uint8_t> copy(self.bytes.begin() + std::ptrdiff_t(self.position),
                                       self.bytes.begin() + std::ptrdiff_t(self.position + n));
  self.position += n;
  grow(vm, dst, offset + n);
  // The bytes go to `offset` in the target, not to the target's position, which stays where it is.
  std::memcpy(dst.bytes.data() + offset, copy.data(), n);
  return Value();
}

Value lengthGet(Vm& vm, const Value& s, Args) { return Value::number(double(ba(vm, s).bytes.size())); }
Value lengthSet(Vm& vm, const Value& s, Args a) {
  Object& b = ba(vm, s);
  const std::size_t n = vm.toUint(arg(a, 0));
  // Only lengthening goes through grow, for the cap and the memory count. Shortening drops the
  // tail and pulls the position back: length 10 with position 8, cut to 5, ends at position 5.
  if (n > b.bytes.size()) grow(vm, b, n);
  b.bytes.resize(n);
  if (b.position > n) b.position = n;
  return Value();
}
Value positionGet(Vm& vm, const Value& s, Args) { return Value::number(double(ba(vm, s).position)); }
Value positionSet(Vm& vm, const Value& s, Args a) {
  // Not checked against the length. Past the end, reads fail with an EOFError, bytesAvailable is
  // 0, and a write fills the gap with zeros.
  ba(vm, s).position = vm.toUint(arg(a, 0));
  return Value();
}
Value available(Vm& vm, const Value& s, Args) {
  Object& b = ba(vm, s);
  return Value::number(b.position < b.bytes.size() ? double(b.bytes.size() - b.position) : 0);
}
Value endianGet(Vm& vm, const Value& s, Args) {
  return Value::string(ba(vm, s).littleEndian ? QStringLiteral("littleEndian") : QStringLiteral("bigEndian"));
}
Value endianSet(Vm& vm, const Value& s, Args a) {
  const QString e = vm.toString(arg(a, 0));
  if (e != u"littleEndian" && e != u"bigEndian")
    vm.throwError(QStringLiteral("ArgumentError"),
                  QStringLiteral("Parameter endian must be one of the accepted values."), 2008);
  // Changes how later numbers are read and written; bytes already in the array stay in their
  // order.
  ba(vm, s).littleEndian = e == u"littleEndian";
  return Value();
}
Value clear(Vm& vm, const Value& s, Args) {
  Object& b = ba(vm, s);
  b.bytes.clear();
  // clear() alone would keep the capacity. The byte order set by the script is kept.
  b.bytes.shrink_to_fit();
  b.position = 0;
  return Value();
}
Value toStringB(Vm& vm, const Value& s, Args) {
  // Decodes the whole array, wherever the position stands, and does not move it.
  Object& b = ba(vm, s);
  return Value::string(
      QString::fromUtf8(reinterpret_cast<const char*>(b.bytes.data()), qsizetype(b.bytes.size())));
}

// windowBits 15: zlib format; -15: raw deflate.
bool isRaw(Vm& vm, Args a, int fixed) {
  // deflate and inflate pass -1 and get the raw format whatever their arguments are; compress and
  // uncompress pass 0 and let the script choose, with zlib when nothing is given.
  if (fixed) return fixed < 0;
  const QString alg = a.empty() || a[0].isUndefined() ? QStringLiteral("zlib") : vm.toString(a[0]);
  if (alg == u"deflate") return true;
  if (alg == u"zlib") return false;
  vm.throwError(QStringLiteral("ArgumentError"),
                QStringLiteral("Parameter algorithm must be zlib or deflate."), 2008);
}

Value compressWith(Vm& vm, const Value& s, Args a, int fixed) {
  Object& b = ba(vm, s);
  // The format is settled before zlib is started, so an unknown algorithm throws while there is no
  // zlib state to release.
  const bool raw = isRaw(vm, a, fixed);
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    vm.throwError(QStringLiteral("Error"), QStringLiteral("The compressor could not start."), 2058);
  // deflateBound gives the largest size the output can have, so one deflate call with Z_FINISH is
  // enough and no loop is needed.
  std::vector<std::uint8_t> out(deflateBound(&z, uLong(b.bytes.size())));
  z.next_in = b.bytes.data();
  z.avail_in = uInt(b.bytes.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  // The state is released before the result is tested, because throwError does not return.
  deflateEnd(&z);
  if (rc != Z_STREAM_END)
    vm.throwError(QStringLiteral("Error"), QStringLiteral("The data could not be compressed."), 2058);
  b.bytes = std::move(out);
  // The position ends behind the compressed data, while uncompress leaves it at 0. A script that
  // wants to read the compressed bytes has to go back first.
  b.position = b.bytes.size();
  return Value();
}

Value uncompressWith(Vm& vm, const Value& s, Args a, int fixed) {
  Object& b = ba(vm, s);
  const bool raw = isRaw(vm, a, fixed);
  z_stream z{};
  if (inflateInit2(&z, raw ? -15 : 15) != Z_OK)
    vm.throwError(QStringLiteral("IOError"), QStringLiteral("There was an error decompressing the data."),
                  2058);
  // Output is gathered here and replaces the array only after a full stream, so data that is
  // damaged or cut short leaves the array unchanged.
  std::vector<std::uint8_t> out;
  z.next_in = b.bytes.data();
  z.avail_in = uInt(b.bytes.size());
  int rc = Z_OK;
  std::uint8_t chunk[16384];
  // Each round unpacks at most 16,384 bytes: 40,000 bytes come as 16,384, 16,384 and 7,232.
  while (rc == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    vm.noteGrowth(sizeof chunk - z.avail_out);
    // Tested after each chunk because a short input can unpack to a very large output; this way it
    // runs over the cap by one chunk at most. The code set here only has to differ from
    // Z_STREAM_END.
    if (out.size() > vm.limits.byteArrayBytes) {
      rc = Z_MEM_ERROR;
      break;
    }
    // A full chunk is no sign of the end, since zlib may hold more output without needing input.
    // Only a chunk with room left and no input means the stream is cut short.
    if (z.avail_in == 0 && rc == Z_OK && z.avail_out != 0) break;  // input ended early
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END)
    vm.throwError(QStringLiteral("IOError"), QStringLiteral("There was an error decompressing the data."),
                  2058);
  b.bytes = std::move(out);
  b.position = 0;
  return Value();
}

Value compress(Vm& vm, const Value& s, Args a) { return compressWith(vm, s, a, 0); }
Value uncompress(Vm& vm, const Value& s, Args a) { return uncompressWith(vm, s, a, 0); }
Value deflateM(Vm& vm, const Value& s, Args a) { return compressWith(vm, s, a, -1); }
Value inflateM(Vm& vm, const Value& s, Args a) { return uncompressWith(vm, s, a, -1); }

Value construct(Vm& vm, const Value& cls, Args) {
  // The object gets the class being constructed, so an instance of a subclass keeps its own class.
  auto o = vm.newObject(cls.o->classInfo);
  o->kind = Kind::ByteArray;
  return Value::object(o);
}

}  // namespace

void installByteArray(Vm& vm) {
  Class* c =
      vm.defineClass(QStringLiteral("flash.utils"), QStringLiteral("ByteArray"), vm.cObject, Kind::ByteArray);
  // BitmapData.getPixels creates its result from this class.
  vm.cByteArray = c;
  c->construct = construct;
  struct {
    const char* name;
    NativeFn fn;
  } methods[] = {
      {"writeByte", writeByte},
      {"writeBoolean", writeBoolean},
      {"writeShort", writeShort},
      {"writeInt", writeInt},
      {"writeUnsignedInt", writeUnsignedInt},
      {"writeFloat", writeFloat},
      {"writeDouble", writeDouble},
      {"writeUTF", writeUTF},
      {"writeUTFBytes", writeUTFBytes},
      {"writeMultiByte", writeUTFBytes},
      {"writeBytes", writeBytes},
      {"readByte", readByte},
      {"readUnsignedByte", readUnsignedByte},
      {"readBoolean", readBoolean},
      {"readShort", readShort},
      {"readUnsignedShort", readUnsignedShort},
      {"readInt", readInt},
      {"readUnsignedInt", readUnsignedInt},
      {"readFloat", readFloat},
      {"readDouble", readDouble},
      {"readUTF", readUTF},
      {"readUTFBytes", readUTFBytes},
      {"readMultiByte", readUTFBytes},
      {"readBytes", readBytes},
      {"clear", clear},
      {"toString", toStringB},
      {"compress", compress},
      {"uncompress", uncompress},
      {"deflate", deflateM},
      {"inflate", inflateM},
  };
  // Some names share a function: the MultiByte pair works on UTF-8 text just as the UTFBytes pair
  // does.
  for (auto& m : methods) vm.defineMethod(c, str(m.name), m.fn);
  vm.defineAccessor(c, QStringLiteral("length"), lengthGet, lengthSet);
  vm.defineAccessor(c, QStringLiteral("position"), positionGet, positionSet);
  vm.defineAccessor(c, QStringLiteral("bytesAvailable"), available, nullptr);
  vm.defineAccessor(c, QStringLiteral("endian"), endianGet, endianSet);
  Class* endian = vm.defineClass(QStringLiteral("flash.utils"), QStringLiteral("Endian"), vm.cObject);
  // The Endian and CompressionAlgorithm constants are the very strings that endianSet and isRaw
  // compare with, so a change has to be made in both places.
  vm.defineConst(endian, QStringLiteral("BIG_ENDIAN"), Value::string(QStringLiteral("bigEndian")));
  vm.defineConst(endian, QStringLiteral("LITTLE_ENDIAN"), Value::string(QStringLiteral("littleEndian")));
  Class* algorithm =
      vm.defineClass(QStringLiteral("flash.utils"), QStringLiteral("CompressionAlgorithm"), vm.cObject);
  vm.defineConst(algorithm, QStringLiteral("ZLIB"), Value::string(QStringLiteral("zlib")));
  vm.defineConst(algorithm, QStringLiteral("DEFLATE"), Value::string(QStringLiteral("deflate")));
}

}  // namespace movie::avm2
