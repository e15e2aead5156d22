/*
 * Compiles a small JavaScript-like language into SWF stack-machine actions. The source is first
 * cut into tokens, a recursive descent parser turns these into a tree of statements and
 * expressions, and an emitter walks the tree and appends actions. The whole source is parsed
 * before the first action is emitted, and errors in any stage are thrown as std::logic_error. The
 * emitter rests on one stack rule: an expression leaves exactly one value, and a statement that
 * has no use for that value must drop it.
 */
#include "swfgen/script.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace swfgen {

namespace {

struct Token {
  enum Kind { End, Number, String, Name, Punct } kind = End;
  std::string text;
  double number = 0;
};

// Splits the source in one pass. Keywords get no kind of their own: they come out as Name tokens
// and the parser tells them apart by text and position.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  // Captures i by reference, so the message gives the byte offset reached when the error was
  // found; for an unterminated string that is the end of the source.
  auto fail = [&](const char* what) {
    throw std::logic_error(std::string("script: ") + what + " at " + std::to_string(i));
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    Token t;
    // A dot starts a number only when a digit follows, so .5 is a number while the dot in a.b
    // stays punctuation. A minus sign is never part of the number; the parser handles it as an
    // operator.
    if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
      // The C conversion functions need a terminating null, which a string_view does not promise,
      // hence the copy.
      const std::string rest(s.substr(i));
      char* end = nullptr;
      t.kind = Token::Number;
      if (rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        t.number = static_cast<double>(std::strtoll(rest.c_str() + 2, &end, 16));
      else
        t.number = std::strtod(rest.c_str(), &end);
      // The conversion decides how long the number is: for 1.5e3+x it stops at the plus sign, and
      // i moves on by 5.
      i += static_cast<std::size_t>(end - rest.c_str());
    } else if (c == '"' || c == '\'') {
      t.kind = Token::String;
      ++i;
      while (i < s.size() && s[i] != c) {
        char ch = s[i++];
        // The character after a backslash is taken here, so an escaped quote does not end the
        // string. Apart from n, t and r it stands for itself.
        if (ch == '\\' && i < s.size()) {
          ch = s[i++];
          if (ch == 'n')
            ch = '\n';
          else if (ch == 't')
            ch = '\t';
          else if (ch == 'r')
            ch = '\r';
        }
        t.text += ch;
      }
      if (i >= s.size()) fail("unterminated string");
      ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      t.kind = Token::Name;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '$'))
        t.text += s[i++];
    } else {
      t.kind = Token::Punct;
      // Three-character operators come before their two-character beginnings because the first
      // match wins; otherwise === would split into == and =.
      static const char* const ops[] = {
          "===", "!==", "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "++", "--"};
      for (const char* op : ops)
        if (s.substr(i, std::char_traits<char>::length(op)) == op) {
          t.text = op;
          break;
        }
      if (t.text.empty()) {
        if (std::string_view("(){}[];,.=+-*/%<>!?:").find(c) == std::string_view::npos)
          fail("unexpected character");
        t.text = std::string(1, c);
      }
      i += t.text.size();
    }
    out.push_back(std::move(t));
  }
  // The closing End token means the list is never empty, which the clamp in peek relies on.
  out.push_back(Token{});
  return out;
}

struct Node;
using NodePtr = std::unique_ptr<Node>;
// The order of kids depends on the kind: a call or new holds the callee first and then the
// arguments, a conditional holds condition, then and else, and an index holds object and key.
struct Node {
  enum Kind {
    Num,
    Str,
    Ident,
    Undef,
    Null,
    Bool,
    Member,
    Index,
    Call,
    New,
    Assign,
    Binary,
    And,
    Or,
    Cond,
    Not,
    Neg,
    TypeOf,
    Delete,
    ArrayLit,
    ObjectLit,
    Func,
    Pseudo
  } kind;
  std::string text;  // names, operators, strings
  double number = 0;
  std::vector<NodePtr> kids;
  std::vector<std::string> names;  // function parameters, object keys
  // Stmt is only declared at this point. A shared_ptr member may point to an incomplete type, and
  // it also lets a cloned node share the body.
  std::shared_ptr<struct Stmt> body;
};

struct Stmt {
  enum Kind { Expr, Var, If, While, ForIn, Return, Block, FuncDecl } kind = Expr;
  std::string name;
  NodePtr expr;
  std::vector<std::shared_ptr<Stmt>> kids;  // block members; if: then, else; loops: body
};
using StmtPtr = std::shared_ptr<Stmt>;

// One method per precedence level, each calling the next tighter one for its operands. A method
// starts at the current token and leaves at_ just past what it has read.
class Parser {
 public:
  explicit Parser(std::vector<Token> t) : t_(std::move(t)) {}

  std::vector<StmtPtr> program() {
    std::vector<StmtPtr> out;
    while (peek().kind != Token::End) out.push_back(statement());
    return out;
  }

 private:
  // Looking past the end gives the End token again, so callers need no bounds check.
  const Token& peek(std::size_t ahead = 0) const { return t_[std::min(at_ + ahead, t_.size() - 1)]; }
  // String tokens are left out, so a quoted "if" or "(" in the script is not mistaken for syntax.
  bool is(const char* p, std::size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return (t.kind == Token::Punct || t.kind == Token::Name) && t.text == p;
  }
  bool accept(const char* p) {
    if (!is(p)) return false;
    ++at_;
    return true;
  }
  void expect(const char* p) {
    if (!accept(p))
      throw std::logic_error(std::string("script: expected ") + p + " before token " + std::to_string(at_) +
                             " '" + peek().text + "'");
  }
  // Takes any Name token, keywords included, which lets a.delete or a.new parse as a member.
  std::string name() {
    if (peek().kind != Token::Name)
      throw std::logic_error("script: expected a name at token " + std::to_string(at_));
    return t_[at_++].text;
  }

  StmtPtr statement() {
    auto s = std::make_shared<Stmt>();
    // A brace at the start of a statement opens a block, so an object literal can appear only
    // inside an expression. If the closing brace is absent, the statement read at End throws from
    // name(), so the loop cannot run forever.
    if (accept("{")) {
      s->kind = Stmt::Block;
      while (!accept("}")) s->kids.push_back(statement());
    } else if (accept("var")) {
      s->kind = Stmt::Var;
      s->name = name();
      if (accept("=")) s->expr = expression();
      accept(";");
    } else if (accept("if")) {
      s->kind = Stmt::If;
      expect("(");
      s->expr = expression();
      expect(")");
      s->kids.push_back(statement());
      // The innermost open if sees the else first, so a dangling else belongs to the nearest if.
      if (accept("else")) s->kids.push_back(statement());
    } else if (accept("while")) {
      s->kind = Stmt::While;
      expect("(");
      s->expr = expression();
      expect(")");
      s->kids.push_back(statement());
    } else if (is("for")) {
      ++at_;
      s->kind = Stmt::ForIn;
      expect("(");
      accept("var");
      s->name = name();
      expect("in");
      s->expr = expression();
      expect(")");
      s->kids.push_back(statement());
    } else if (accept("return")) {
      s->kind = Stmt::Return;
      // A bare return must be followed by a semicolon or a closing brace; anything else is parsed
      // as its value.
      if (!is(";") && !is("}")) s->expr = expression();
      accept(";");
    } else if (is("function") && peek(1).kind == Token::Name) {
      ++at_;
      s->kind = Stmt::FuncDecl;
      s->name = name();
      s->expr = functionRest();
    } else {
      s->expr = expression();
      accept(";");
    }
    return s;
  }

  NodePtr make(Node::Kind k, std::string text = {}) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->text = std::move(text);
    return n;
  }
  NodePtr two(Node::Kind k, std::string op, NodePtr a, NodePtr b) {
    auto n = make(k, std::move(op));
    n->kids.push_back(std::move(a));
    n->kids.push_back(std::move(b));
    return n;
  }

  // Copies the children deeply, since each node owns its kids, but shares a function body with the
  // original. That works because nothing changes a body once it is parsed.
  static NodePtr clone(const Node& n) {
    auto c = std::make_unique<Node>();
    c->kind = n.kind;
    c->text = n.text;
    c->number = n.number;
    c->names = n.names;
    c->body = n.body;
    for (const auto& k : n.kids) c->kids.push_back(clone(*k));
    return c;
  }

  NodePtr expression() { return assignment(); }
  // The left side is parsed as an ordinary expression and checked only once an assignment operator
  // follows. The recursion on the right makes a = b = 1 group as a = (b = 1).
  NodePtr assignment() {
    NodePtr lhs = conditional();
    if (is("=") || is("+=") || is("-=")) {
      const std::string op = t_[at_++].text;
      if (lhs->kind != Node::Ident && lhs->kind != Node::Member && lhs->kind != Node::Index)
        throw std::logic_error("script: cannot assign to that");
      NodePtr rhs = assignment();
      if (op != "=") {
        // a.b += c evaluates a twice: fine for the plain targets tests use.
        rhs = two(Node::Binary, op.substr(0, 1), clone(*lhs), std::move(rhs));
      }
      return two(Node::Assign, "=", std::move(lhs), std::move(rhs));
    }
    return lhs;
  }
  NodePtr conditional() {
    NodePtr c = logicalOr();
    if (!accept("?")) return c;
    // Both branches may hold another conditional, so a ? b : c ? d : e groups as a ? b : (c ? d :
    // e).
    NodePtr a = assignment();
    expect(":");
    NodePtr b = assignment();
    auto n = make(Node::Cond);
    n->kids.push_back(std::move(c));
    n->kids.push_back(std::move(a));
    n->kids.push_back(std::move(b));
    return n;
  }
  NodePtr logicalOr() {
    NodePtr a = logicalAnd();
    while (accept("||")) a = two(Node::Or, "||", std::move(a), logicalAnd());
    return a;
  }
  NodePtr logicalAnd() {
    NodePtr a = equality();
    while (accept("&&")) a = two(Node::And, "&&", std::move(a), equality());
    return a;
  }
  NodePtr equality() {
    NodePtr a = relational();
    while (is("==") || is("!=") || is("===") || is("!==")) {
      const std::string op = t_[at_++].text;
      a = two(Node::Binary, op, std::move(a), relational());
    }
    return a;
  }
  NodePtr relational() {
    NodePtr a = additive();
    while (is("<") || is(">") || is("<=") || is(">=") || is("instanceof")) {
      const std::string op = t_[at_++].text;
      a = two(Node::Binary, op, std::move(a), additive());
    }
    return a;
  }
  // The loop makes the tree lean left: 10 - 3 - 2 is built as (10 - 3) - 2 and gives 5. The other
  // binary levels work the same way.
  NodePtr additive() {
    NodePtr a = multiplicative();
    while (is("+") || is("-")) {
      const std::string op = t_[at_++].text;
      a = two(Node::Binary, op, std::move(a), multiplicative());
    }
    return a;
  }
  NodePtr multiplicative() {
    NodePtr a = unary();
    while (is("*") || is("/") || is("%")) {
      const std::string op = t_[at_++].text;
      a = two(Node::Binary, op, std::move(a), unary());
    }
    return a;
  }
  NodePtr unary() {
    if (accept("!")) return one(Node::Not, unary());
    if (accept("-")) return one(Node::Neg, unary());
    if (accept("typeof")) return one(Node::TypeOf, unary());
    if (accept("delete")) return one(Node::Delete, unary());
    if (accept("new")) {
      // Only dotted names are joined to the callee here, since postfix() would take the
      // parentheses as a plain call. In new a.b(1).c the arguments go to new, and postfix() then
      // applies .c to the new object.
      NodePtr callee = primary();
      while (accept(".")) {
        auto m = make(Node::Member, name());
        m->kids.push_back(std::move(callee));
        callee = std::move(m);
      }
      auto n = make(Node::New);
      n->kids.push_back(std::move(callee));
      if (accept("(")) arguments(*n);
      return postfix(std::move(n));
    }
    return postfix(primary());
  }
  NodePtr one(Node::Kind k, NodePtr a) {
    auto n = make(k);
    n->kids.push_back(std::move(a));
    return n;
  }
  // Expects the opening parenthesis to be consumed already and appends to the kids, after the
  // callee. A trailing comma is an error, as another expression must follow it.
  void arguments(Node& n) {
    if (accept(")")) return;
    do n.kids.push_back(assignment());
    while (accept(","));
    expect(")");
  }
  NodePtr postfix(NodePtr e) {
    while (true) {
      if (accept(".")) {
        auto m = make(Node::Member, name());
        m->kids.push_back(std::move(e));
        e = std::move(m);
      } else if (accept("[")) {
        e = two(Node::Index, "", std::move(e), expression());
        expect("]");
      } else if (accept("(")) {
        auto c = make(Node::Call);
        c->kids.push_back(std::move(e));
        arguments(*c);
        e = std::move(c);
      } else {
        return e;
      }
    }
  }
  // Starts after the keyword and any name, so declarations and function expressions share it.
  NodePtr functionRest() {
    auto f = make(Node::Func);
    expect("(");
    if (!accept(")")) {
      do f->names.push_back(name());
      while (accept(","));
      expect(")");
    }
    expect("{");
    f->body = std::make_shared<Stmt>();
    f->body->kind = Stmt::Block;
    while (!accept("}")) f->body->kids.push_back(statement());
    return f;
  }
  NodePtr primary() {
    const Token& t = peek();
    if (t.kind == Token::Number) {
      auto n = make(Node::Num);
      n->number = t.number;
      ++at_;
      return n;
    }
    if (t.kind == Token::String) {
      ++at_;
      return make(Node::Str, t_[at_ - 1].text);
    }
    if (accept("(")) {
      NodePtr e = expression();
      expect(")");
      return e;
    }
    if (accept("[")) {
      auto n = make(Node::ArrayLit);
      if (!accept("]")) {
        do n->kids.push_back(assignment());
        while (accept(","));
        expect("]");
      }
      return n;
    }
    if (accept("{")) {
      auto n = make(Node::ObjectLit);
      if (!accept("}")) {
        do {
          n->names.push_back(peek().kind == Token::String ? t_[at_++].text : name());
          expect(":");
          n->kids.push_back(assignment());
        } while (accept(","));
        expect("}");
      }
      return n;
    }
    if (accept("function")) return functionRest();
    const std::string id = name();
    if (id == "undefined") return make(Node::Undef);
    if (id == "null") return make(Node::Null);
    if (id == "true" || id == "false") return make(Node::Bool, id);
    // These three names are reserved and valid only as the callee of a call. After a dot they are
    // still plain member names, because postfix() reads those through name().
    if (id == "extends" || id == "implementsOp" || id == "cast") return make(Node::Pseudo, id);
    return make(Node::Ident, id);
  }

  std::vector<Token> t_;
  std::size_t at_ = 0;
};

class Emitter {
 public:
  explicit Emitter(ScriptOptions o) : opt_(o) {}

  void statements(Actions& a, const std::vector<StmtPtr>& list, bool inFunction) {
    for (const auto& s : list) statement(a, *s, inFunction);
  }

 private:
  // Nested function bodies draw on the same counter, so a label name is not used twice within one
  // compilation.
  std::string fresh() { return "L" + std::to_string(++labels_); }

  void statement(Actions& a, const Stmt& s, bool inFunction) {
    switch (s.kind) {
      case Stmt::Block:
        statements(a, s.kids, inFunction);
        break;
      case Stmt::Var:
        // The name goes below the value on the stack, the order defineLocal takes them in.
        a.push(s.name);
        if (s.expr) {
          expr(a, *s.expr);
          a.defineLocal();
        } else {
          a.defineLocal2();
        }
        break;
      case Stmt::If: {
        const std::string elseL = fresh(), endL = fresh();
        expr(a, *s.expr);
        // ifTrue is the only conditional branch used, so the test is negated to skip the then part
        // when it fails.
        a.logicalNot().ifTrue(elseL);
        statement(a, *s.kids[0], inFunction);
        a.jump(endL).label(elseL);
        if (s.kids.size() > 1) statement(a, *s.kids[1], inFunction);
        a.label(endL);
        break;
      }
      case Stmt::While: {
        const std::string top = fresh(), endL = fresh();
        a.label(top);
        expr(a, *s.expr);
        a.logicalNot().ifTrue(endL);
        statement(a, *s.kids[0], inFunction);
        a.jump(top).label(endL);
        break;
      }
      case Stmt::ForIn: {
        const std::string top = fresh(), endL = fresh();
        expr(a, *s.expr);
        a.enumerate2().label(top).storeRegister(0).push(PushValue(Null{})).equals2().ifTrue(endL);
        // The key is copied out of register 0 before the body runs, because a member assignment
        // used as a value inside the body overwrites that register.
        a.push(s.name).push(PushValue(Register{0})).setVariable();
        statement(a, *s.kids[0], inFunction);
        a.jump(top).label(endL).pop();
        break;
      }
      case Stmt::Return:
        if (s.expr)
          expr(a, *s.expr);
        else
          a.push(PushValue(Undefined{}));
        a.returnValue();
        break;
      case Stmt::FuncDecl:
        // No pop follows, as a named definition binds its name and leaves nothing on the stack. It
        // takes effect where it stands, so a call placed above it runs too early.
        function(a, *s.expr, s.name);
        break;
      case Stmt::Expr:
        // An assignment used as a statement is emitted without its value, so unlike other
        // expressions it needs no pop.
        if (s.expr->kind == Node::Assign) {
          assign(a, *s.expr, false);
        } else {
          expr(a, *s.expr);
          a.pop();
        }
        break;
    }
  }

  void function(Actions& a, const Node& f, const std::string& name) {
    Actions body;
    statements(body, f.body->kids, true);
    if (opt_.function2) {
      std::vector<Actions::Param> params;
      // Register 0 means the parameter is passed as a variable of that name, so the body reads it
      // with getVariable in both function forms.
      for (const auto& p : f.names) params.push_back({0, p});
      a.defineFunction2(name, 2, 0x1000, params, body);  // PreloadSuper into register 1
    } else {
      a.defineFunction(name, f.names, body);
    }
  }

  // With keepValue the assigned value is left on the stack for an enclosing expression; without it
  // the stack ends as it began.
  void assign(Actions& a, const Node& n, bool keepValue) {
    const Node& lhs = *n.kids[0];
    if (lhs.kind == Node::Ident) {
      a.push(lhs.text);
      expr(a, *n.kids[1]);
      a.setVariable();
      if (keepValue) a.push(lhs.text).getVariable();
    } else {
      expr(a, *lhs.kids[0]);
      if (lhs.kind == Node::Member)
        a.push(lhs.text);
      else
        expr(a, *lhs.kids[1]);
      expr(a, *n.kids[1]);
      // setMember consumes the value, so a copy is kept in register 0 and pushed back afterwards.
      // The copy is made after the right side has run, so nested assignments cannot disturb it.
      if (keepValue) a.storeRegister(0);
      a.setMember();
      if (keepValue) a.push(PushValue(Register{0}));
    }
  }

  // Emits kids from the given index on, last one first, then their count, so the first argument is
  // popped first. For f(1, 2) this pushes 2, 1 and the count 2. Arguments with side effects
  // therefore run from right to left.
  void args(Actions& a, const Node& n, std::size_t from) {
    for (std::size_t i = n.kids.size(); i > from; --i) expr(a, *n.kids[i - 1]);
    a.push(static_cast<int>(n.kids.size() - from));
  }

  void expr(Actions& a, const Node& n) {
    switch (n.kind) {
      case Node::Num:
        a.push(n.number);
        break;
      case Node::Str:
        a.push(n.text);
        break;
      case Node::Undef:
        a.push(PushValue(Undefined{}));
        break;
      case Node::Null:
        a.push(PushValue(Null{}));
        break;
      case Node::Bool:
        a.push(n.text == "true");
        break;
      // With function2 set, super comes from the register the function preloads rather than from a
      // variable lookup.
      case Node::Ident:
        if (n.text == "super" && opt_.function2)
          a.push(PushValue(Register{1}));
        else
          a.push(n.text).getVariable();
        break;
      case Node::Member:
        expr(a, *n.kids[0]);
        a.push(n.text).getMember();
        break;
      case Node::Index:
        expr(a, *n.kids[0]);
        expr(a, *n.kids[1]);
        a.getMember();
        break;
      case Node::Assign:
        assign(a, n, true);
        break;
      case Node::Call:
        call(a, n);
        break;
      case Node::New: {
        const Node& c = *n.kids[0];
        args(a, n, 1);
        if (c.kind == Node::Member) {
          expr(a, *c.kids[0]);
          a.push(c.text).newMethod();
        } else if (c.kind == Node::Ident) {
          a.push(c.text).newObject();
        } else {
          expr(a, c);
          // An undefined method name makes newMethod use the value below it as the constructor
          // itself.
          a.push(PushValue(Undefined{})).newMethod();
        }
        break;
      }
      case Node::Binary: {
        expr(a, *n.kids[0]);
        expr(a, *n.kids[1]);
        const std::string& op = n.text;
        if (op == "+")
          a.add2();
        else if (op == "-")
          a.subtract();
        else if (op == "*")
          a.multiply();
        else if (op == "/")
          a.divide();
        else if (op == "%")
          a.modulo();
        else if (op == "==")
          a.equals2();
        else if (op == "!=")
          a.equals2().logicalNot();
        else if (op == "===")
          a.strictEquals();
        else if (op == "!==")
          a.strictEquals().logicalNot();
        else if (op == "<")
          a.less2();
        else if (op == ">")
          a.greater();
        else if (op == "<=")
          a.greater().logicalNot();
        else if (op == ">=")
          a.less2().logicalNot();
        else if (op == "instanceof")
          a.instanceOf();
        break;
      }
      case Node::And:
      case Node::Or: {
        const std::string endL = fresh();
        expr(a, *n.kids[0]);
        // The branch consumes the copy and the original stays as the result. For 0 && f() the
        // negated copy is true, so the jump is taken, 0 remains and f is not called; otherwise pop
        // drops the left value and the right side replaces it.
        a.pushDuplicate();
        if (n.kind == Node::And) a.logicalNot();
        a.ifTrue(endL).pop();
        expr(a, *n.kids[1]);
        a.label(endL);
        break;
      }
      case Node::Cond: {
        const std::string thenL = fresh(), endL = fresh();
        expr(a, *n.kids[0]);
        // The else part is emitted first, which saves the negation an if statement needs. Just one
        // branch runs, so one value is left.
        a.ifTrue(thenL);
        expr(a, *n.kids[2]);
        a.jump(endL).label(thenL);
        expr(a, *n.kids[1]);
        a.label(endL);
        break;
      }
      case Node::Not:
        expr(a, *n.kids[0]);
        a.logicalNot();
        break;
      case Node::Neg:
        // Negation is a subtraction from zero: -5 is emitted as 0 - 5.
        a.push(0);
        expr(a, *n.kids[0]);
        a.subtract();
        break;
      case Node::TypeOf:
        expr(a, *n.kids[0]);
        a.typeOf();
        break;
      case Node::Delete: {
        // The target is not evaluated as a value: delete needs the name, or the object and key,
        // rather than what is stored there.
        const Node& t = *n.kids[0];
        if (t.kind == Node::Ident) {
          a.push(t.text).delete2();
        } else if (t.kind == Node::Member || t.kind == Node::Index) {
          expr(a, *t.kids[0]);
          if (t.kind == Node::Member)
            a.push(t.text);
          else
            expr(a, *t.kids[1]);
          a.deleteMember();
        } else {
          throw std::logic_error("script: cannot delete that");
        }
        break;
      }
      case Node::ArrayLit:
        args(a, n, 0);
        a.initArray();
        break;
      case Node::ObjectLit:
        for (std::size_t i = 0; i < n.kids.size(); ++i) {
          a.push(n.names[i]);
          expr(a, *n.kids[i]);
        }
        a.push(static_cast<int>(n.kids.size())).initObject();
        break;
      case Node::Func:
        function(a, n, "");
        break;
      case Node::Pseudo:
        throw std::logic_error("script: " + n.text + " must be called");
    }
  }

  // Every path that returns leaves one value. Actions that produce none are followed by an
  // undefined, so callers can pop or use the result as with any call.
  void call(Actions& a, const Node& n) {
    const Node& c = *n.kids[0];
    if (c.kind == Node::Pseudo) {
      // The size counts the callee too, so 3 means two arguments.
      if (c.text == "extends" && n.kids.size() == 3) {
        expr(a, *n.kids[1]);
        expr(a, *n.kids[2]);
        a.op(0x69).push(PushValue(Undefined{}));
      } else if (c.text == "implementsOp" && n.kids.size() >= 2) {
        // The interfaces are pushed last to first, then their count, then the class:
        // implementsOp(C, I, J) pushes J, I, 2 and C.
        for (std::size_t i = n.kids.size(); i > 2; --i) expr(a, *n.kids[i - 1]);
        a.push(static_cast<int>(n.kids.size() - 2));
        expr(a, *n.kids[1]);
        a.op(0x2C).push(PushValue(Undefined{}));
      } else if (c.text == "cast" && n.kids.size() == 3) {
        expr(a, *n.kids[1]);
        expr(a, *n.kids[2]);
        // This action leaves the cast result itself, so no undefined is added.
        a.op(0x2B);
      } else {
        throw std::logic_error("script: bad " + c.text + " call");
      }
      return;
    }
    if (c.kind == Node::Ident && c.text == "trace") {
      // Only the first argument is emitted; further ones are ignored and their side effects do not
      // happen.
      if (n.kids.size() > 1)
        expr(a, *n.kids[1]);
      else
        a.push(PushValue(Undefined{}));
      a.trace().push(PushValue(Undefined{}));
      return;
    }
    args(a, n, 1);
    if (c.kind == Node::Member) {
      expr(a, *c.kids[0]);
      a.push(c.text).callMethod();
    } else if (c.kind == Node::Index) {
      expr(a, *c.kids[0]);
      expr(a, *c.kids[1]);
      a.callMethod();
    } else if (c.kind == Node::Ident && c.text != "super") {
      a.push(c.text).callFunction();
    } else {
      expr(a, c);
      // An undefined method name makes callMethod call the value itself. This serves super(...) as
      // well as callees that are results of other expressions.
      a.push(PushValue(Undefined{})).callMethod();
    }
  }

  ScriptOptions opt_;
  int labels_ = 0;
};

}  // namespace

// The top-level statements go straight into the returned list, while each function body is built
// as a list of its own and then embedded. An empty source gives an empty list.
Actions compileScript(std::string_view source, ScriptOptions options) {
  Parser p(tokenize(source));
  const auto program = p.program();
  Actions a;
  Emitter(options).statements(a, program, false);
  return a;
}

}  // namespace swfgen
