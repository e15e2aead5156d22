/*
 * Compiles a small ActionScript subset to AVM1 actions in a single pass, with no syntax tree.
 * compile() hands the source to Compiler, which splits it into tokens and then descends through
 * one method per precedence level, from conditional() down to primary(), each appending its
 * operator after its operands. An expression leaves one value on the stack and a statement leaves
 * none. Where the stack order differs from the source order, as with call arguments and assignment
 * targets, the parts are compiled into separate Actions and spliced in as resolved bytes. Syntax
 * errors throw std::invalid_argument.
 */
#include "swfgen/as2_mini.h"

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace swfgen::as2mini {
namespace {

// For a string, text holds the contents with quotes removed and escapes resolved; num has a
// meaning only for Num.
struct Token {
  enum Kind { Num, Str, Name, Punct, End } kind = End;
  std::string text;
  double num = 0;
};

// Reads all the source up front, so an illegal character or an unterminated string is reported
// before anything is compiled.
std::vector<Token> lex(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  auto fail = [&](const char* what) {
    throw std::invalid_argument(std::string(what) + " at " + std::to_string(i) + " in: " + std::string(s));
  };
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      std::size_t used = 0;
      const std::string rest(s.substr(i));
      Token t{Token::Num, "", std::stod(rest, &used)};
      // Hexadecimal is parsed again as an integer, which also resets the consumed length to stop
      // at the last hex digit. For 0x1F; the value is 31 and four characters are used.
      if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0)
        t.num = static_cast<double>(std::stoll(rest, &used, 16));
      out.push_back(t);
      i += used;
      continue;
    }
    // Keywords come out as plain names too; the parser tells them apart by position, which lets a
    // word such as new serve as a member name after a dot.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      std::size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '$'))
        ++j;
      out.push_back({Token::Name, std::string(s.substr(i, j - i))});
      i = j;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::string text;
      std::size_t j = i + 1;
      // Only the quote that opened the string closes it, so the other kind can appear inside
      // unescaped.
      while (j < s.size() && s[j] != c) {
        if (s[j] == '\\' && j + 1 < s.size()) {
          ++j;
          // Only \n and \t are translated. After any other backslash the character stands for
          // itself, which covers quotes and the backslash.
          text += s[j] == 'n' ? '\n' : s[j] == 't' ? '\t' : s[j];
        } else {
          text += s[j];
        }
        ++j;
      }
      if (j >= s.size()) fail("unterminated string");
      out.push_back({Token::Str, text});
      i = j + 1;
      continue;
    }
    // Longer operators must come first: with == ahead of ===, the source a === b would split into
    // == and =.
    static const char* const multi[] = {"===", "!==", "==", "!=", "<=", ">="};
    bool found = false;
    for (const char* m : multi) {
      if (s.substr(i).rfind(m, 0) == 0) {
        out.push_back({Token::Punct, m});
        i += std::string_view(m).size();
        found = true;
        break;
      }
    }
    if (found) continue;
    if (std::string_view("+-*/%<>=!(){}[];,.:?").find(c) == std::string_view::npos)
      fail("unexpected character");
    out.push_back({Token::Punct, std::string(1, c)});
    ++i;
  }
  // The closing End token means the list is never empty, which peek() relies on.
  out.push_back({Token::End, ""});
  return out;
}

// Holds the token position and emits code while parsing. The source is kept only as a view, for
// error messages, and must outlive the object.
class Compiler {
 public:
  explicit Compiler(std::string_view src) : src_(src), toks_(lex(src)) {}

  Actions program() {
    Actions a;
    while (peek().kind != Token::End) statement(a);
    return a;
  }

 private:
  // An expression's place, for assignment: a name, or an object and a member.
  struct Place {
    // None marks a value that cannot be assigned to, such as the result of an operator or a call.
    enum Kind { None, Var, Member } kind = None;
    std::string name;  // Var
    Actions object;    // Member: pushes the object
    Actions member;    // Member: pushes the member name
  };

  // A position past the list is clamped to the End token, so looking ahead needs no bounds check.
  const Token& peek(std::size_t ahead = 0) const { return toks_[std::min(pos_ + ahead, toks_.size() - 1)]; }
  bool is(const char* p) const { return peek().kind == Token::Punct && peek().text == p; }
  bool isName(const char* n) const { return peek().kind == Token::Name && peek().text == n; }
  bool accept(const char* p) {
    if (!is(p)) return false;
    ++pos_;
    return true;
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw std::invalid_argument(what + " near token " + std::to_string(pos_) + " '" + peek().text +
                                "' in: " + std::string(src_));
  }
  void expect(const char* p) {
    if (!accept(p)) fail(std::string("expected ") + p);
  }
  std::string name() {
    if (peek().kind != Token::Name) fail("expected a name");
    return toks_[pos_++].text;
  }

  // Either a braced list or a single statement. If the closing brace is missing, the loop still
  // ends, because statement() fails on the End token.
  void block(Actions& a) {
    if (accept("{")) {
      while (!accept("}")) statement(a);
    } else {
      statement(a);
    }
  }

  std::vector<std::string> params() {
    std::vector<std::string> out;
    expect("(");
    if (!accept(")")) {
      do out.push_back(name());
      while (accept(","));
      expect(")");
    }
    return out;
  }

  void statement(Actions& a) {
    if (accept(";")) return;
    if (isName("if")) {
      ++pos_;
      expect("(");
      // The number is taken before the condition and branches are compiled, so a nested if gets
      // the next one. They can share one Actions, where repeated label names would send the outer
      // branch to the wrong place.
      const int n = labels_++;
      const std::string elseL = "else" + std::to_string(n), endL = "end" + std::to_string(n);
      expr(a);
      expect(")");
      // The branch action jumps when its value is true, so the condition is negated to skip the
      // first block when it is false.
      a.logicalNot().ifTrue(elseL);
      block(a);
      // This jump is emitted even without an else; it then lands on the next action and has no
      // effect.
      a.jump(endL).label(elseL);
      if (isName("else")) {
        ++pos_;
        block(a);
      }
      a.label(endL);
      return;
    }
    // Only a function followed by a name is a declaration; an anonymous one falls through to the
    // expression code and ends up in primary().
    if (isName("function") && peek(1).kind == Token::Name) {
      ++pos_;
      const std::string fn = name();
      const auto ps = params();
      // The body needs its own Actions because its size must be known before its header is
      // written.
      Actions body;
      expect("{");
      while (!accept("}")) statement(body);
      a.defineFunction(fn, ps, body);
      return;
    }
    if (isName("return")) {
      ++pos_;
      if (is(";") || is("}"))
        a.push(PushValue(Undefined{}));
      else
        expr(a);
      a.returnValue();
      accept(";");
      return;
    }
    const bool local = isName("var");
    if (local) ++pos_;
    Place place;
    Actions value;
    // Whether this is an assignment shows only at the = sign. The left side is therefore compiled
    // as a read into value, while place records how to write to it; on assignment the read code is
    // dropped.
    expr(value, &place);
    if (accept("=")) {
      Actions rhs;
      expr(rhs);
      if (place.kind == Place::Var) {
        // The set actions expect the name below the value, so the name is pushed before the right
        // side.
        a.push(place.name);
        a.raw(rhs.bytes(false));
        if (local)
          a.defineLocal();
        else
          a.setVariable();
      } else if (place.kind == Place::Member) {
        // For a.b = 1 the stack must hold the object, the member name, then the value on top.
        a.raw(place.object.bytes(false));
        a.raw(place.member.bytes(false));
        a.raw(rhs.bytes(false));
        a.setMember();
      } else {
        fail("cannot assign to this");
      }
    } else if (local && place.kind == Place::Var) {
      // A var without a value still creates the variable, with undefined in it.
      a.push(place.name).push(PushValue(Undefined{})).defineLocal();
    } else {
      a.raw(value.bytes(false));
      // Drops the unused result, so that statements do not pile up values on the stack.
      a.pop();
    }
    accept(";");
  }

  // expr := equality; with `place`, the outermost member or name is reported for assignment.
  void expr(Actions& a, Place* place = nullptr) { conditional(a, place); }

  // Both arms leave exactly one value. The last arm is a full expression, so a ? b : c ? d : e
  // groups to the right.
  void conditional(Actions& a, Place* place) {
    equality(a, place);
    if (!accept("?")) return;
    const int n = labels_++;
    const std::string elseL = "celse" + std::to_string(n), endL = "cend" + std::to_string(n);
    a.logicalNot().ifTrue(elseL);
    expr(a);
    expect(":");
    a.jump(endL).label(elseL);
    expr(a);
    a.label(endL);
    if (place) place->kind = Place::None;
  }

  // The loop makes operators of this level group to the left. The negated forms have no action of
  // their own and become the plain comparison followed by a not.
  void equality(Actions& a, Place* place) {
    relational(a, place);
    while (true) {
      if (accept("===")) {
        relational(a, nullptr);
        a.strictEquals();
      } else if (accept("!==")) {
        relational(a, nullptr);
        a.strictEquals().logicalNot();
      } else if (accept("==")) {
        relational(a, nullptr);
        a.equals2();
      } else if (accept("!=")) {
        relational(a, nullptr);
        a.equals2().logicalNot();
      } else
        return;
      // The value is now computed and no longer a variable or member, so a == b = 1 is rejected by
      // statement().
      if (place) place->kind = Place::None;
    }
  }

  void relational(Actions& a, Place* place) {
    additive(a, place);
    while (true) {
      if (accept("<")) {
        additive(a, nullptr);
        a.less2();
      } else if (accept(">")) {
        additive(a, nullptr);
        a.greater();
      } else if (accept("<=")) {
        additive(a, nullptr);
        // a <= b is compiled as not (a > b), and a >= b below as not (a < b).
        a.greater().logicalNot();
      } else if (accept(">=")) {
        additive(a, nullptr);
        a.less2().logicalNot();
      } else if (isName("instanceof")) {
        ++pos_;
        additive(a, nullptr);
        a.instanceOf();
      } else
        return;
      if (place) place->kind = Place::None;
    }
  }

  void additive(Actions& a, Place* place) {
    multiplicative(a, place);
    while (true) {
      if (accept("+")) {
        multiplicative(a, nullptr);
        a.add2();
      } else if (accept("-")) {
        multiplicative(a, nullptr);
        a.subtract();
      } else
        return;
      if (place) place->kind = Place::None;
    }
  }

  void multiplicative(Actions& a, Place* place) {
    unary(a, place);
    while (true) {
      if (accept("*")) {
        unary(a, nullptr);
        a.multiply();
      } else if (accept("/")) {
        unary(a, nullptr);
        a.divide();
      } else if (accept("%")) {
        unary(a, nullptr);
        a.modulo();
      } else
        return;
      if (place) place->kind = Place::None;
    }
  }

  void unary(Actions& a, Place* place) {
    if (accept("-")) {
      // Negation is emitted as 0 - x, with the zero pushed before the operand. The operand is
      // another unary expression, so signs and nots can be chained.
      a.push(0);
      unary(a, nullptr);
      a.subtract();
      if (place) place->kind = Place::None;
    } else if (accept("!")) {
      unary(a, nullptr);
      a.logicalNot();
      if (place) place->kind = Place::None;
    } else if (isName("typeof")) {
      ++pos_;
      unary(a, nullptr);
      a.typeOf();
    } else {
      postfix(a, place);
    }
  }

  // Arguments pushed last first, then their count; returns nothing.
  void arguments(Actions& a) {
    // The opening parenthesis must already be consumed. Each argument is compiled on its own so
    // that the order can be reversed: f(1, 2) pushes 2, then 1, then the count 2. Arguments are
    // thus evaluated from right to left.
    std::vector<Actions> args;
    if (!accept(")")) {
      do {
        Actions one;
        expr(one);
        args.push_back(std::move(one));
      } while (accept(","));
      expect(")");
    }
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.raw(it->bytes(false));
    a.push(static_cast<int>(args.size()));
  }

  // Grows the chain from left to right. In a.b(1).c, a starts as a bare name, the call turns
  // object into the code that leaves the result of a.b(1), and .c then reads a member of that
  // result.
  void postfix(Actions& a, Place* place) {
    // The value so far is either a bare name not yet read (so a call can be a function call
    // and an assignment a variable one), or on the stack.
    std::string bare;
    Actions object;  // pushes the value so far when `bare` is empty
    if (isName("new")) {
      ++pos_;
      // new Name.Name...(args)
      std::vector<std::string> path{name()};
      while (accept(".")) path.push_back(name());
      Actions args;
      if (accept("("))
        arguments(args);
      else
        args.push(0);
      // Arguments and count go below the constructor. new p.C(1) pushes 1, the count 1, reads p,
      // then pushes the name C; without parentheses the count is 0.
      object.raw(args.bytes(false));
      if (path.size() == 1) {
        object.push(path[0]).newObject();
      } else {
        object.push(path[0]).getVariable();
        for (std::size_t i = 1; i + 1 < path.size(); ++i) object.push(path[i]).getMember();
        object.push(path.back()).newMethod();
      }
    } else if (peek().kind == Token::Name && !isName("true") && !isName("false") && !isName("null") &&
               !isName("undefined") && !isName("function")) {
      bare = name();
    } else {
      primary(object);
    }
    while (true) {
      if (is(".") || is("[")) {
        Actions member;
        if (accept(".")) {
          member.push(name());
        } else {
          ++pos_;
          expr(member);
          expect("]");
        }
        // A member access needs the value of the name, so the variable is read now. Clearing bare
        // records that object holds the value from here on.
        if (!bare.empty()) object.push(bare).getVariable(), bare.clear();
        if (accept("(")) {
          Actions call;
          arguments(call);
          // The arguments must lie below the object and the method name, so the object's code so
          // far is appended after them instead of running first.
          call.raw(object.bytes(false));
          call.raw(member.bytes(false));
          call.callMethod();
          object = std::move(call);
          if (place) place->kind = Place::None;
          continue;
        }
        if (place) {
          place->kind = Place::Member;
          // Saved before the member is read, because an assignment needs the object and the name
          // separately. Later members overwrite it: a.b.c ends with a.b as the object and c as the
          // member.
          place->object = object;
          place->member = member;
        }
        object.raw(member.bytes(false));
        object.getMember();
        continue;
      }
      if (is("(") && !bare.empty()) {
        ++pos_;
        Actions call;
        arguments(call);
        // A function call wants the name itself on top of the stack, not the variable's value,
        // which is why the name was held back until now.
        call.push(bare).callFunction();
        object = std::move(call);
        bare.clear();
        if (place) place->kind = Place::None;
        continue;
      }
      break;
    }
    if (!bare.empty()) {
      if (place) {
        // A lone name is the one case that can be assigned as a variable.
        place->kind = Place::Var;
        place->name = bare;
      }
      object.push(bare).getVariable();
    }
    a.raw(object.bytes(false));
  }

  void primary(Actions& a) {
    const Token t = peek();
    if (t.kind == Token::Num) {
      ++pos_;
      a.push(t.num);
      return;
    }
    if (t.kind == Token::Str) {
      ++pos_;
      a.push(t.text);
      return;
    }
    if (isName("true")) {
      ++pos_;
      a.push(true);
      return;
    }
    if (isName("false")) {
      ++pos_;
      a.push(false);
      return;
    }
    if (isName("null")) {
      ++pos_;
      a.push(PushValue(Null{}));
      return;
    }
    if (isName("undefined")) {
      ++pos_;
      a.push(PushValue(Undefined{}));
      return;
    }
    if (isName("function")) {
      ++pos_;
      const auto ps = params();
      // Compiled apart from the enclosing code, as for a declaration, so the labels inside it are
      // resolved within the body.
      Actions body;
      expect("{");
      while (!accept("}")) statement(body);
      a.defineFunction("", ps, body);
      return;
    }
    if (accept("(")) {
      expr(a);
      expect(")");
      return;
    }
    if (accept("[")) {
      std::vector<Actions> items;
      if (!accept("]")) {
        do {
          Actions one;
          expr(one);
          items.push_back(std::move(one));
        } while (accept(","));
        expect("]");
      }
      // Pushed last first, so the first element is on top when the array is built: [3, 1, 2]
      // pushes 2, 1, 3 and the count 3.
      for (auto it = items.rbegin(); it != items.rend(); ++it) a.raw(it->bytes(false));
      a.push(static_cast<int>(items.size())).initArray();
      return;
    }
    if (accept("{")) {
      // Counts pairs, not stack entries. {a: 1, b: 2} pushes a, 1, b, 2 in source order, then 2.
      // statement() has no case for a brace, so one that starts a statement is read as an object
      // literal too.
      int n = 0;
      if (!accept("}")) {
        do {
          if (peek().kind == Token::Name || peek().kind == Token::Str)
            a.push(toks_[pos_++].text);
          else
            fail("expected a property name");
          expect(":");
          expr(a);
          ++n;
        } while (accept(","));
        expect("}");
      }
      a.push(n).initObject();
      return;
    }
    fail("unexpected token");
  }

  std::string_view src_;
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  // Shared by if and the conditional operator and never reset, so each use gets its own number.
  int labels_ = 0;
};

}  // namespace

// The script is read only during the call; tokens hold their own copies of its text.
Actions compile(std::string_view script) { return Compiler(script).program(); }

}  // namespace swfgen::as2mini
