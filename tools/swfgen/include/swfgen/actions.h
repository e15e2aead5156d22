#pragma once
// An assembler for AVM1 action lists. Calls append records in order; jumps and branches name
// labels that are resolved when the bytes are taken, so forward jumps need no arithmetic.
//
//   swfgen::Actions a;
//   a.push("n").push(0).setVariable()
//    .label("loop")
//    .push("n").push("n").getVariable().push(1).add2().setVariable()
//    .push("n").getVariable().push(10).less2().ifTrue("loop")
//    .stop();
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace swfgen {

// Push value kinds beyond plain strings, numbers and booleans.
struct Null {};
struct Undefined {};
struct Register {
  std::uint8_t index;
};
struct Constant {
  std::uint16_t index;
};  // constant8 below 256, else constant16
struct Float {
  float value;
};  // type 1 (32-bit float), as SWF 4 writers emit
using PushValue =
    std::variant<std::string, double, std::int32_t, bool, Null, Undefined, Register, Constant, Float>;

class Actions {
 public:
  // --- values
  Actions& push(std::initializer_list<PushValue> values);  // one Push record, several values
  Actions& push(std::string_view s) { return push({PushValue(std::string(s))}); }
  Actions& push(const char* s) { return push(std::string_view(s)); }
  Actions& push(const std::string& s) { return push(std::string_view(s)); }
  Actions& push(double d) { return push({PushValue(d)}); }
  Actions& push(int i) { return push({PushValue(static_cast<std::int32_t>(i))}); }
  Actions& push(bool b) { return push({PushValue(b)}); }
  Actions& push(PushValue v) { return push({std::move(v)}); }
  Actions& constantPool(const std::vector<std::string>& pool);
  Actions& pop() { return op(0x17); }
  Actions& pushDuplicate() { return op(0x4C); }
  Actions& stackSwap() { return op(0x4D); }
  Actions& storeRegister(std::uint8_t reg);

  // --- timeline control
  Actions& nextFrame() { return op(0x04); }
  Actions& prevFrame() { return op(0x05); }
  Actions& play() { return op(0x06); }
  Actions& stop() { return op(0x07); }
  Actions& toggleQuality() { return op(0x08); }
  Actions& stopSounds() { return op(0x09); }
  Actions& gotoFrame(std::uint16_t frameIndex);  // 0-based
  Actions& gotoLabel(std::string_view label);
  Actions& gotoFrame2(bool play, std::uint16_t sceneBias = 0);  // pops a frame number or label
  Actions& setTarget(std::string_view target);
  Actions& setTarget2() { return op(0x20); }
  Actions& waitForFrame(std::uint16_t frameIndex, std::uint8_t skipCount);
  Actions& waitForFrame2(std::uint8_t skipCount);
  Actions& getUrl(std::string_view url, std::string_view target);
  Actions& getUrl2(std::uint8_t flags);
  Actions& call();  // 0x9E: pops a frame, runs its actions

  // --- variables, properties, objects
  Actions& getVariable() { return op(0x1C); }
  Actions& setVariable() { return op(0x1D); }
  Actions& getProperty() { return op(0x22); }
  Actions& setProperty() { return op(0x23); }
  Actions& getMember() { return op(0x4E); }
  Actions& setMember() { return op(0x4F); }
  Actions& defineLocal() { return op(0x3C); }
  Actions& defineLocal2() { return op(0x41); }
  Actions& deleteMember() { return op(0x3A); }
  Actions& delete2() { return op(0x3B); }
  Actions& newObject() { return op(0x40); }
  Actions& newMethod() { return op(0x53); }
  Actions& initArray() { return op(0x42); }
  Actions& initObject() { return op(0x43); }
  Actions& typeOf() { return op(0x44); }
  Actions& targetPath() { return op(0x45); }
  Actions& enumerate() { return op(0x46); }
  Actions& enumerate2() { return op(0x55); }
  Actions& instanceOf() { return op(0x54); }
  Actions& cloneSprite() { return op(0x24); }
  Actions& removeSprite() { return op(0x25); }
  Actions& startDrag() { return op(0x27); }
  Actions& endDrag() { return op(0x28); }
  Actions& trace() { return op(0x26); }
  Actions& getTime() { return op(0x34); }
  Actions& randomNumber() { return op(0x30); }

  // --- arithmetic, comparison, logic, strings
  Actions& add() { return op(0x0A); }
  Actions& subtract() { return op(0x0B); }
  Actions& multiply() { return op(0x0C); }
  Actions& divide() { return op(0x0D); }
  Actions& equals() { return op(0x0E); }
  Actions& less() { return op(0x0F); }
  Actions& logicalAnd() { return op(0x10); }
  Actions& logicalOr() { return op(0x11); }
  Actions& logicalNot() { return op(0x12); }
  Actions& stringEquals() { return op(0x13); }
  Actions& stringLength() { return op(0x14); }
  Actions& stringExtract() { return op(0x15); }
  Actions& stringAdd() { return op(0x21); }
  Actions& stringLess() { return op(0x29); }
  Actions& toInteger() { return op(0x18); }
  Actions& toNumber() { return op(0x4A); }
  Actions& toString() { return op(0x4B); }
  Actions& modulo() { return op(0x3F); }
  Actions& add2() { return op(0x47); }
  Actions& less2() { return op(0x48); }
  Actions& equals2() { return op(0x49); }
  Actions& strictEquals() { return op(0x66); }
  Actions& greater() { return op(0x67); }
  Actions& increment() { return op(0x50); }
  Actions& decrement() { return op(0x51); }
  Actions& bitAnd() { return op(0x60); }
  Actions& bitOr() { return op(0x61); }
  Actions& bitXor() { return op(0x62); }
  Actions& bitLShift() { return op(0x63); }
  Actions& bitRShift() { return op(0x64); }
  Actions& bitURShift() { return op(0x65); }

  // --- control flow; labels are local to this Actions object
  Actions& label(std::string_view name);
  Actions& jump(std::string_view label);
  Actions& ifTrue(std::string_view label);  // pops a condition, branches when true
  Actions& jumpBy(std::int16_t offset);     // raw branch offset (from the next action)
  Actions& ifBy(std::int16_t offset);

  // --- functions and blocks; the bodies follow their record
  Actions& defineFunction(std::string_view name, const std::vector<std::string>& params, const Actions& body);
  struct Param {
    std::uint8_t reg;  // 0: an ordinary named variable
    std::string name;
  };
  // flags: byte 1 in the high byte (PreloadParent 0x8000 ... PreloadThis 0x0100), PreloadGlobal 0x0001
  Actions& defineFunction2(std::string_view name, std::uint8_t registerCount, std::uint16_t flags,
                           const std::vector<Param>& params, const Actions& body);
  Actions& callFunction() { return op(0x3D); }
  Actions& callMethod() { return op(0x52); }
  Actions& returnValue() { return op(0x3E); }
  Actions& with(const Actions& body);
  // catchTarget: a variable name, or a register when catchInRegister
  Actions& tryBlock(const Actions& body, const Actions* catchBody, const Actions* finallyBody,
                    std::string_view catchName = "e", bool catchInRegister = false,
                    std::uint8_t catchRegister = 0);
  Actions& throwValue() { return op(0x2A); }

  // --- anything else
  Actions& op(std::uint8_t code);  // a record without payload (code < 0x80)
  Actions& record(std::uint8_t code, const std::vector<std::uint8_t>& payload);  // code >= 0x80
  Actions& raw(const std::vector<std::uint8_t>& bytes);                          // appended as is

  // The records with labels resolved; `withEnd` appends the 0x00 end flag. Unknown labels
  // throw std::logic_error: a bug in the test that wrote them.
  std::vector<std::uint8_t> bytes(bool withEnd = true) const;
  bool empty() const { return code_.empty(); }

 private:
  struct Fixup {
    std::size_t at;  // offset of the SI16 branch field
    std::string label;
  };
  std::vector<std::uint8_t> code_;
  std::vector<std::pair<std::string, std::size_t>> labels_;
  std::vector<Fixup> fixups_;
};

}  // namespace swfgen
