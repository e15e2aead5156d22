// XML and XMLList: parsing (over Qt's XML reader), child and attribute access by name,
// children(), attributes(), text(), name(), length(), toString and toXMLString; changes by
// assignment, delete, appendChild, prependChild, setChildren and replace. The descendant
// operator is here; the E4X filter is the interpreter's (checkfilter, with-scope lookups
// through xmlHas, results put by index). An XML object keeps its kind in `number`
// (1 element, 3 text), its name or text in `text`, its children in `elems` and its attributes
// in `pairs`; an XMLList keeps its items in `elems`.
#include <QXmlStreamReader>

#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

// The deepest element nesting parseXml accepts. Printing, text gathering and the descendant search
// recurse once per level, so this bounds their stack use on parsed trees. The wrapper that nodesOf
// and listConstruct add takes one of the levels.
constexpr int kMaxDepth = 256;
// The value 2 marks the attribute nodes that childNamed and descend make, and a list carries -1.
constexpr double kElement = 1, kText = 3;

ObjRef node(Vm& vm, double kind, const QString& text) {
  auto o = vm.newObject(vm.cXml);
  o->kind = Kind::Xml;
  o->number = kind;
  o->text = text;
  return o;
}

// The -1 is what isList tests, since lists and nodes share Kind::Xml. The items are references to
// nodes, so two lists can hold the same node.
ObjRef list(Vm& vm, std::vector<Value> items = {}) {
  auto o = vm.newObject(vm.cXmlList);
  o->kind = Kind::Xml;
  o->number = -1;
  o->elems = std::move(items);
  return o;
}

bool isList(const Object& o) { return o.number < 0; }

// Reads the text in one pass, with a stack of the elements still open; the top one receives what
// comes next. Comments and processing instructions match no branch and are dropped. The result is
// null if no element was seen.
ObjRef parseXml(Vm& vm, const QString& text) {
  QXmlStreamReader r(text);
  std::vector<ObjRef> stack;
  ObjRef root;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      // With 256 elements open, a start tag for the 257th level throws before its node is made.
      if (stack.size() >= kMaxDepth)
        vm.throwError(QStringLiteral("TypeError"), QStringLiteral("The XML nests too deep."), 1090);
      // The name keeps its prefix, as in "p:a", and the namespace uri goes beside it in text2.
      // Lookups by written name use the first, lookups by uri use the second.
      auto e = node(vm, kElement, r.qualifiedName().toString());
      e->text2 = r.namespaceUri().toString();
      // Declarations are kept as the attributes they were written as, for printing and for
      // namespace(); attributes() leaves them out.
      for (const auto& d : r.namespaceDeclarations())
        e->pairs.emplace_back(
            Value::string(d.prefix().isEmpty() ? QStringLiteral("xmlns")
                                               : QStringLiteral("xmlns:") + d.prefix().toString()),
            Value::string(d.namespaceUri().toString()));
      // Qt leaves namespace declarations out of attributes() while it processes namespaces, so the
      // loop above causes no duplicates.
      for (const auto& a : r.attributes())
        e->pairs.emplace_back(Value::string(a.qualifiedName().toString()),
                              Value::string(a.value().toString()));
      if (!stack.empty())
        stack.back()->elems.push_back(Value::object(e));
      else if (!root)
        root = e;
      else
        vm.throwError(QStringLiteral("TypeError"), QStringLiteral("The XML has more than one root."), 1088);
      // The element already hangs in the tree here; the stack only shares it, and popping it at
      // the end tag loses nothing.
      stack.push_back(e);
      vm.checkArrayLength(stack.front()->elems.size());
    } else if (r.isEndElement()) {
      if (!stack.empty()) stack.pop_back();
    } else if (r.isCharacters() && !r.isWhitespace() && !stack.empty()) {
      // Whitespace between tags makes no node, and other text loses its outer spaces: "<a> hi
      // <b/></a>" holds the text "hi" and then b.
      stack.back()->elems.push_back(Value::object(node(vm, kText, r.text().toString().trimmed())));
    }
  }
  // One reader error is let through: an early end of the document when there is a root and no
  // element is open, because the tree is then whole.
  if (r.hasError() && !(r.error() == QXmlStreamReader::PrematureEndOfDocumentError && root && stack.empty()))
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("The XML is not well formed: %1.").arg(r.errorString()), 1090);
  return root;
}

// The ampersand has to be replaced first. Done later, it would hit the entities just written and
// turn "&lt;" into "&amp;lt;". Quotes are escaped for attributes only, as write puts those in
// double quotes.
QString escape(QString s, bool attribute) {
  s.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;"));
  if (attribute)
    s.replace(u'"', QStringLiteral("&quot;"));
  else
    s.replace(u'>', QStringLiteral("&gt;"));
  return s;
}

// True when no direct child is an element, so an empty element and a text node count as simple
// too.
bool simple(const Object& o) {
  for (const Value& c : o.elems)
    if (c.o->number == kElement) return false;
  return true;
}

// Joins the text of a whole subtree in document order: "<a>1<b>2</b></a>" gives "12".
QString textOf(const Object& o) {
  if (o.number != kElement) return o.text;  // text and attribute nodes
  QString s;
  for (const Value& c : o.elems) s += textOf(*c.o);
  return s;
}

// Appends one node to out, starting with its indent and ending without a newline, so the caller
// decides on separators. Simple content stays on the line of its tag; otherwise each child gets
// its own line, two spaces deeper, and the end tag returns to the element's indent.
void write(const Object& o, const QString& indent, QString& out) {
  if (o.number == kText) {
    out += indent + escape(o.text, false);
    return;
  }
  out += indent + u'<' + o.text;
  for (const auto& [k, v] : o.pairs) out += u' ' + k.s + QStringLiteral("=\"") + escape(v.s, true) + u'"';
  if (o.elems.empty()) {
    out += QStringLiteral("/>");
    return;
  }
  out += u'>';
  if (simple(o)) {
    out += escape(textOf(o), false);
  } else {
    for (const Value& c : o.elems) {
      out += u'\n';
      write(*c.o, indent + QStringLiteral("  "), out);
    }
    out += u'\n' + indent;
  }
  out += QStringLiteral("</") + o.text + u'>';
}

// A list prints its items one after another with newlines between them and none at the end. A text
// or attribute node on its own gives just its escaped text.
QString toXmlString(const Object& o) {
  QString out;
  if (isList(o)) {
    for (std::size_t i = 0; i < o.elems.size(); ++i) {
      if (i) out += u'\n';
      write(*o.elems[i].o, QString(), out);
    }
  } else if (o.number < 2) {
    write(o, QString(), out);
  } else {
    out = escape(o.text, false);
  }
  return out;
}

// Follows E4X: simple content reads as bare text, anything with child elements as markup.
// "<a>5</a>" gives "5", while "<a><b>5</b></a>" gives the tags as well. A list of one reads like
// its item, an empty list gives an empty string, and "<b>1</b><b>2</b>" as a list gives "12".
QString toStringX(const Object& o) {
  if (isList(o)) {
    if (o.elems.size() == 1) return toStringX(*o.elems[0].o);
    bool allSimple = true;
    for (const Value& v : o.elems) allSimple = allSimple && (v.o->number != kElement || simple(*v.o));
    if (!allSimple) return toXmlString(o);
    QString s;
    for (const Value& v : o.elems) s += toStringX(*v.o);
    return s;
  }
  if (o.number == kElement && !simple(o)) return toXmlString(o);
  return textOf(o);
}

// The type check for native methods, which a script can call on any value. It accepts lists as
// well as nodes, so callers still have to tell them apart. The reference is valid while self holds
// the object.
Object& xml(Vm& vm, const Value& self) {
  if (!self.isObject() || self.o->kind != Kind::Xml)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("An XML method was called on something else."),
                  1034);
  return *self.o;
}

// The items a list stands for, or the one node.
std::vector<Value> items(const Value& self) {
  // Returns a copied vector whose values still point to the same nodes. The caller can change the
  // list during its loop, and changes to an item reach the tree. Self must already be known to be
  // XML.
  if (isList(*self.o)) return self.o->elems;
  return {self};
}

Value children(Vm& vm, const Value& self, Args) {
  std::vector<Value> out;
  for (const Value& i : items(self)) out.insert(out.end(), i.o->elems.begin(), i.o->elems.end());
  (void)xml(vm, self);
  return Value::object(list(vm, std::move(out)));
}

// The colon matters: "xmlns:p" declares a prefix, while "xmlnsfoo" is an ordinary attribute.
bool declaration(const QString& attribute) {
  return attribute == u"xmlns" || attribute.startsWith(QStringLiteral("xmlns:"));
}

// "p:a" gives "a"; a name without a prefix comes back whole.
QString localOf(const Object& e) {
  const qsizetype colon = e.text.indexOf(u':');
  return colon < 0 ? e.text : e.text.mid(colon + 1);
}

// Children (or attributes) by name; with a uri, elements of that namespace by local name.
Value childNamed(Vm& vm, const Value& self, const QString& name, bool attribute,
                 const QString& uri = QString()) {
  std::vector<Value> out;
  for (const Value& i : items(self)) {
    if (i.o->number != kElement) continue;
    if (attribute) {
      // Attributes have no node of their own in the tree, so each match becomes a new node of kind
      // 2 with a copy of the value. Changing that node leaves the element as it was.
      for (const auto& [k, v] : i.o->pairs)
        if (!declaration(k.s) && (name == u"*" || k.s == name))
          out.push_back(Value::object(node(vm, 2, v.s)));
    } else {
      // A null uri means that no namespace was asked for, and the written name must match with its
      // prefix: "a" doesn't find "p:a". A uri that is empty but not null does ask, and finds
      // elements in no namespace. The matches are the tree's own nodes, not copies.
      for (const Value& c : i.o->elems)
        if (c.o->number == kElement &&
            (uri.isNull() ? name == u"*" || c.o->text == name
                          : c.o->text2 == uri && (name == u"*" || localOf(*c.o) == name)))
          out.push_back(c);
    }
  }
  return Value::object(list(vm, std::move(out)));
}

Value child(Vm& vm, const Value& self, Args a) {
  xml(vm, self);
  const Value what = arg(a, 0);
  // A number counts through all children, text included, while the string "2" is looked up as a
  // name. Fractions are cut, so 1.7 picks child 1. Negative, too large or NaN indexes give an
  // empty list, never undefined.
  if (what.isNumber()) {
    const auto all = children(vm, self, {});
    const double i = what.num();
    return i >= 0 && i < double(all.o->elems.size()) ? Value::object(list(vm, {all.o->elems[std::size_t(i)]}))
                                                     : Value::object(list(vm));
  }
  return childNamed(vm, self, vm.toString(what), false);
}

Value attribute(Vm& vm, const Value& self, Args a) {
  xml(vm, self);
  return childNamed(vm, self, vm.toString(arg(a, 0)), true);
}
Value attributes(Vm& vm, const Value& self, Args) {
  xml(vm, self);
  return childNamed(vm, self, QStringLiteral("*"), true);
}
Value elements(Vm& vm, const Value& self, Args a) {
  xml(vm, self);
  return childNamed(vm, self, a.empty() ? QStringLiteral("*") : vm.toString(a[0]), false);
}

// Takes direct text children only; text inside nested elements is not collected.
Value textM(Vm& vm, const Value& self, Args) {
  xml(vm, self);
  std::vector<Value> out;
  for (const Value& i : items(self))
    for (const Value& c : i.o->elems)
      if (c.o->number == kText) out.push_back(c);
  return Value::object(list(vm, std::move(out)));
}

// Picks the element a question is about: the node itself or a list's only item. Empty lists,
// longer lists, text and attributes give null, which callers answer quietly where target would
// throw.
const Object* oneElement(Object& o) {
  const Object* n = isList(o) ? (o.elems.size() == 1 ? o.elems[0].o.get() : nullptr) : &o;
  return n && n->number == kElement ? n : nullptr;
}

// name(): a QName of the element's namespace uri and local name.
Value nameM(Vm& vm, const Value& self, Args) {
  const Object* n = oneElement(xml(vm, self));
  if (!n) return Value::null();
  auto q = vm.newObject(vm.cQName);
  q->text = localOf(*n);
  q->text2 = n->text2;
  q->nsId = vm.internNs(NsKind::Namespace, n->text2);
  return Value::object(q);
}

Value localNameM(Vm& vm, const Value& self, Args) {
  const Object* n = oneElement(xml(vm, self));
  return n ? Value::string(localOf(*n)) : Value::null();
}

// Fixes the layout that addNamespace relies on: the uri in text and the prefix in text2. A null
// prefix is stored as an empty string.
Value makeNamespace(Vm& vm, const QString& prefix, const QString& uri) {
  auto ns = vm.newObject(vm.cNamespace);
  ns->text = uri;
  ns->text2 = prefix.isNull() ? QStringLiteral("") : prefix;
  ns->nsId = vm.internNs(NsKind::Namespace, uri);
  return Value::object(ns);
}

// namespace(): the element's own; namespace(prefix): the one declared for the prefix here.
Value namespaceM(Vm& vm, const Value& self, Args a) {
  const Object* n = oneElement(xml(vm, self));
  if (!n) return Value::null();
  if (a.empty()) {
    // The prefix is read off the tag name, and the uri is the one found at parsing: "p:a" gives
    // the prefix "p".
    const qsizetype colon = n->text.indexOf(u':');
    return makeNamespace(vm, colon < 0 ? QString() : n->text.left(colon), n->text2);
  }
  const QString prefix = vm.toString(a[0]);
  const QString key = prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix;
  // Searches this element's own declarations. A prefix not among them gives undefined, whereas a
  // value that is not one element gives null above.
  for (const auto& [k, v] : n->pairs)
    if (k.s == key) return makeNamespace(vm, prefix, v.s);
  return Value();
}

// Writes the declaration as an xmlns attribute, replacing the uri if the prefix is already
// declared. The element's own namespace in text2 is not touched. An argument that is no Namespace,
// or a self that is not one element, changes nothing. Self is returned so that calls can be
// chained.
Value addNamespace(Vm& vm, const Value& self, Args a) {
  Object* t = const_cast<Object*>(oneElement(xml(vm, self)));
  const Value ns = arg(a, 0);
  if (!t || !ns.isObject() || ns.o->kind != Kind::Namespace) return self;
  const QString key =
      ns.o->text2.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + ns.o->text2;
  for (auto& [k, v] : t->pairs)
    if (k.s == key) {
      v = Value::string(ns.o->text);
      return self;
    }
  t->pairs.emplace_back(Value::string(key), Value::string(ns.o->text));
  return self;
}

Value lengthM(Vm& vm, const Value& self, Args) {
  Object& o = xml(vm, self);
  // A single node counts as a list of one, matching xmlGet, where index 0 gives the node itself.
  return Value::integer(isList(o) ? std::int32_t(o.elems.size()) : 1);
}

Value toStringM(Vm& vm, const Value& self, Args) { return Value::string(toStringX(xml(vm, self))); }
Value toXmlStringM(Vm& vm, const Value& self, Args) { return Value::string(toXmlString(xml(vm, self))); }
Value nodeKind(Vm& vm, const Value& self, Args) {
  const double k = xml(vm, self).number;
  return Value::string(k == kElement ? QStringLiteral("element")
                       : k == kText  ? QStringLiteral("text")
                                     : QStringLiteral("attribute"));
}
// An empty list is simple, a list of one is as simple as its item, and a longer list never is.
Value hasSimple(Vm& vm, const Value& self, Args) {
  Object& o = xml(vm, self);
  return Value::boolean(isList(o) ? o.elems.size() <= 1 && (o.elems.empty() || simple(*o.elems[0].o))
                                  : simple(o));
}

Value xmlConstruct(Vm& vm, const Value&, Args a) {
  const Value v = arg(a, 0);
  if (v.isObject() && v.o->kind == Kind::Xml && !isList(*v.o)) return v;
  const QString text = v.isNullish() ? QString() : vm.toString(v);
  // Blank input gives an empty text node, text starting with "<" after trimming is parsed, and the
  // rest becomes a text node with its spaces kept. A plain "5" is therefore valid XML here, not an
  // error.
  ObjRef root = text.trimmed().isEmpty()          ? node(vm, kText, QString())
                : text.trimmed().startsWith(u'<') ? parseXml(vm, text)
                                                  : node(vm, kText, text);
  // parseXml can return null when it met no element, so an empty text node stands in.
  return Value::object(root ? root : node(vm, kText, QString()));
}

// ---- changes ----------------------------------------------------------------------

// The nodes a value stands for when it is put into XML: XML as it is (an attribute as its
// text), the items of a list, markup parsed, anything else as one text node.
std::vector<Value> nodesOf(Vm& vm, const Value& v) {
  if (v.isObject() && v.o->kind == Kind::Xml) {
    std::vector<Value> out;
    // Elements go in as the same objects, not copies, so a node put in two places shows a change
    // in both. Attribute nodes are turned into text, since the tree holds just elements and text
    // as children.
    for (const Value& i : items(v))
      out.push_back(i.o->number == 2 ? Value::object(node(vm, kText, i.o->text)) : i);
    return out;
  }
  const QString text = v.isNullish() ? QString() : vm.toString(v);
  if (text.trimmed().startsWith(u'<')) {
    // The wrapper lets markup with several top-level nodes parse as one document: "<a/><b/>" gives
    // two nodes. It is also the root, so wrap isn't null when parseXml returns.
    ObjRef wrap = parseXml(vm, QStringLiteral("<w>") + text + QStringLiteral("</w>"));
    return wrap->elems;
  }
  return {Value::object(node(vm, kText, text))};
}

// The one element a change applies to: the node, or a list's only item.
Object* target(Vm& vm, const Value& self) {
  // Unlike oneElement this throws when there isn't exactly one element, so callers use the pointer
  // without a test.
  Object& o = xml(vm, self);
  Object* t = isList(o) ? (o.elems.size() == 1 ? o.elems[0].o.get() : nullptr) : &o;
  if (!t || t->number != kElement)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("This change applies to one XML element only."),
                  1086);
  return t;
}

// Children go in within the limits that parsing keeps: not inside themselves, not too many.
void insertChildren(Vm& vm, Object& into, std::size_t at, std::vector<Value> nodes) {
  // Walks the whole subtree of each new node in search of the receiving element. If it were found
  // there, the insertion would close a loop, and the recursive walks such as write and textOf
  // would never end. The explicit work list keeps this check itself from recursing.
  for (const Value& n : nodes) {
    std::vector<const Object*> work{n.o.get()};
    while (!work.empty()) {
      const Object* w = work.back();
      work.pop_back();
      if (w == &into)
        vm.throwError(QStringLiteral("TypeError"), QStringLiteral("An XML node cannot hold itself."), 1118);
      for (const Value& c : w->elems) work.push_back(c.o.get());
    }
  }
  // Both checks come before the insertion, so a failure here leaves the children as they were.
  vm.checkArrayLength(into.elems.size() + nodes.size());
  // A position past the end is cut back to the end, which makes it an append.
  into.elems.insert(into.elems.begin() + std::ptrdiff_t(std::min(at, into.elems.size())), nodes.begin(),
                    nodes.end());
}

Value appendChild(Vm& vm, const Value& self, Args a) {
  Object* t = target(vm, self);
  insertChildren(vm, *t, t->elems.size(), nodesOf(vm, arg(a, 0)));
  return self;
}
Value prependChild(Vm& vm, const Value& self, Args a) {
  insertChildren(vm, *target(vm, self), 0, nodesOf(vm, arg(a, 0)));
  return self;
}
Value setChildren(Vm& vm, const Value& self, Args a) {
  Object* t = target(vm, self);
  // The new nodes are collected before the old children go. The argument may be those very
  // children, as in x.setChildren(x.children()), and markup that fails to parse then throws with
  // the element still intact.
  auto nodes = nodesOf(vm, arg(a, 0));
  t->elems.clear();
  insertChildren(vm, *t, 0, std::move(nodes));
  return self;
}

// Compares the tag as written, prefix included; "*" accepts any element, and text nodes never
// match.
bool matches(const Value& c, const QString& name) {
  return c.o->number == kElement && (name == u"*" || c.o->text == name);
}

// replace(name or index, value): the first match takes the value's place, the other matches go.
Value replaceM(Vm& vm, const Value& self, Args a) {
  Object* t = target(vm, self);
  const Value what = arg(a, 0);
  // Built before anything is erased, so malformed markup throws while the element is still
  // unchanged.
  auto nodes = nodesOf(vm, arg(a, 1));
  std::size_t at = 0;
  bool found = false;
  if (what.isNumber()) {
    // The index counts text nodes as well as elements; NaN and out-of-range values find nothing.
    const double i = what.num();
    if (i >= 0 && i < double(t->elems.size())) {
      at = std::size_t(i);
      found = true;
      t->elems.erase(t->elems.begin() + std::ptrdiff_t(at));
    }
  } else {
    const QString name = vm.toString(what);
    // Going backwards, an erase doesn't shift the items still to be visited, and at ends up on the
    // first match. With children a, b, a, replacing "a" by c erases index 2, then index 0, and
    // inserts at 0, which leaves c, b.
    for (std::size_t i = t->elems.size(); i-- > 0;)
      if (matches(t->elems[i], name)) {
        at = i;
        found = true;
        t->elems.erase(t->elems.begin() + std::ptrdiff_t(i));
      }
  }
  if (found) insertChildren(vm, *t, at, std::move(nodes));  // no match: nothing changes
  return self;
}

// Overwrites the value in place, so the attribute keeps its position when printed; a new name goes
// to the end.
void setAttribute(Object& e, const QString& name, const QString& value) {
  for (auto& [k, v] : e.pairs)
    if (k.s == name) {
      v = Value::string(value);
      return;
    }
  e.pairs.emplace_back(Value::string(name), Value::string(value));
}

Value listConstruct(Vm& vm, const Value&, Args a) {
  const Value v = arg(a, 0);
  // The new list has its own item vector but shares the nodes, so adding items to it leaves the
  // source list alone while editing an item shows in both.
  if (v.isObject() && v.o->kind == Kind::Xml) return Value::object(list(vm, items(v)));
  if (v.isNullish() || vm.toString(v).trimmed().isEmpty()) return Value::object(list(vm));
  // A list from text: its top-level elements, parsed inside one wrapper.
  ObjRef wrap = parseXml(vm, QStringLiteral("<w>") + vm.toString(v) + QStringLiteral("</w>"));
  return Value::object(list(vm, wrap->elems));
}

}  // namespace

// A name given as a string "@x" stands for the attribute x, as E4X reads names.
Name xmlName(const Name& n) {
  // Names already marked as attributes, and the any-name, pass through unchanged. "@id" becomes
  // the attribute name "id", and "@*" becomes any attribute.
  if (n.attribute || n.anyName || !n.name.startsWith(u'@')) return n;
  Name a = n;
  a.attribute = true;
  a.name = n.name.mid(1);
  a.anyName = a.name == u"*";
  return a;
}

// Tests each child before going below it, so the matches come out in document order. The starting
// element is not itself reported as a match: x..a finds the a elements under x.
void descend(const Value& v, const QString& name, bool attribute, Vm& vm, std::vector<Value>& out) {
  if (v.o->number != kElement) return;
  for (const Value& c : v.o->elems) {
    if (c.o->number != kElement) continue;
    if (!attribute && (name == u"*" || c.o->text == name)) out.push_back(c);
    if (attribute)
      for (const auto& [k, val] : c.o->pairs)
        if (name == u"*" || k.s == name) out.push_back(Value::object(node(vm, 2, val.s)));
    // Checked at every element visited, so a search with too many matches stops on the way and not
    // after filling memory.
    vm.checkArrayLength(out.size());
    descend(c, name, attribute, vm, out);
  }
}

// The descendant operator (x..name, x..@name).
Value xmlDescendants(Vm& vm, const Value& self, const Name& n) {
  if (!self.isObject() || self.o->kind != Kind::Xml)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("The descendant operator works on XML only."),
                  1016);
  std::vector<Value> out;
  for (const Value& i : items(self))
    descend(i, n.anyName ? QStringLiteral("*") : n.name, n.attribute, vm, out);
  return Value::object(list(vm, std::move(out)));
}

// Property access by name on XML values (from the object model).
Value xmlGet(Vm& vm, const Value& self, const Name& given) {
  // An index is handled before any name. A list gives its item or undefined past the end; a single
  // node acts as a list of one, so x[0] is x and x[1] is undefined. Name lookups always give a
  // list, empty when nothing matches.
  const Name n = xmlName(given);
  if (n.index >= 0 && isList(*self.o))
    return std::size_t(n.index) < self.o->elems.size() ? self.o->elems[std::size_t(n.index)] : Value();
  if (n.index >= 0) return n.index == 0 ? self : Value();
  // A name qualified by a namespace of its own (ns::name) asks for elements of that uri.
  QString uri;
  // A name that can also be public counts as unqualified. The uri then stays null, and childNamed
  // compares names as written.
  bool isPublic = n.nsCount == 0;
  for (std::size_t i = 0; i < n.nsCount; ++i) isPublic = isPublic || n.nsp()[i] == 0;
  if (!isPublic && !n.attribute) uri = vm.nsUri(n.nsp()[0]);
  return childNamed(vm, self, n.anyName ? QStringLiteral("*") : n.name, n.attribute, uri);
}

// Whether XML has what a name asks for (for `in` and the scope lookup of E4X filters).
bool xmlHas(Vm& vm, const Value& self, const Name& given) {
  // Stops at the first hit and answers without building the nodes and the list that xmlGet would
  // make.
  const Name n = xmlName(given);
  Object& o = *self.o;
  if (n.index >= 0) return isList(o) ? std::size_t(n.index) < o.elems.size() : n.index == 0;
  const QString name = n.anyName ? QStringLiteral("*") : n.name;
  for (const Value& i : items(self)) {
    if (i.o->number != kElement) continue;
    if (n.attribute) {
      for (const auto& kv : i.o->pairs)
        if (name == u"*" || kv.first.s == name) return true;
    } else {
      for (const Value& c : i.o->elems)
        if (matches(c, name)) return true;
    }
  }
  return false;
}

// Assignment by name: list items by index (past the end: appended), attributes, and child
// elements (the first one of the name takes the value, others of the name go; none: a new
// element at the end).
void xmlSet(Vm& vm, const Value& self, const Name& given, const Value& v) {
  const Name n = xmlName(given);
  Object& o = *self.o;
  if (n.index >= 0 && isList(o)) {
    // The value is turned into nodes before the old item goes, so a failed parse leaves the list
    // alone. A value of several nodes takes the place of one item: putting two nodes at index 1 of
    // a three-item list makes it four long.
    auto nodes = nodesOf(vm, v);
    // An index past the end is cut to the size, so nothing is erased and the insertion becomes an
    // append.
    const auto i = std::min(std::size_t(n.index), o.elems.size());
    if (i < o.elems.size()) o.elems.erase(o.elems.begin() + std::ptrdiff_t(i));
    vm.checkArrayLength(o.elems.size() + nodes.size());
    o.elems.insert(o.elems.begin() + std::ptrdiff_t(i), nodes.begin(), nodes.end());
    return;
  }
  Object* t = target(vm, self);
  const QString name = n.anyName ? QStringLiteral("*") : n.name;
  if (n.attribute) {
    QString text;
    if (v.isObject() && v.o->kind == Kind::Xml && isList(*v.o)) {
      // A list's items are joined by single spaces, so the values "a" and "b" give "a b".
      for (const Value& i : v.o->elems)
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + toStringX(*i.o);
    } else {
      text = vm.toString(v);
    }
    if (name == u"*") {
      // Assigning to any attribute overwrites the existing ones and adds none.
      for (auto& kv : t->pairs) kv.second = Value::string(text);
    } else {
      setAttribute(*t, name, text);
    }
    return;
  }
  const bool isXml = v.isObject() && v.o->kind == Kind::Xml;
  std::vector<Value> put;
  if (isXml) {
    put = nodesOf(vm, v);
  } else {
    // A plain value becomes a new element of the asked name with one text child. It is taken as
    // text even if it looks like markup. If an element of that name exists, just the text child is
    // used.
    auto e = node(vm, kElement, name == u"*" ? QStringLiteral("x") : name);
    e->elems.push_back(Value::object(node(vm, kText, v.isNullish() ? QString() : vm.toString(v))));
    put.push_back(Value::object(e));
  }
  std::size_t at = t->elems.size();
  bool first = true;
  // The index moves on only past items that stay, as an erase brings the next item to the same
  // place.
  for (std::size_t i = 0; i < t->elems.size();) {
    if (!matches(t->elems[i], name)) {
      ++i;
      continue;
    }
    if (first && !isXml) {  // text: the first match keeps its tag, its content changes
      Object& c = *t->elems[i].o;
      // With r holding a, b, a, the assignment r.a = 5 keeps the first a with its attributes, sets
      // its content to 5 and erases the last a. Emptying put then stops the new element from being
      // inserted as well.
      c.elems.assign(1, put[0].o->elems[0]);
      put.clear();
      first = false;
      ++i;
      continue;
    }
    // For XML values each match is erased. Later erases lie at or after the first match, so at
    // remains the right place to insert; with no match it is still the end.
    if (first) at = i;
    first = false;
    t->elems.erase(t->elems.begin() + std::ptrdiff_t(i));
  }
  if (!put.empty()) insertChildren(vm, *t, at, std::move(put));
}

// Reports success even if nothing matched. An index removes an item from a list and does nothing
// on a single node. A name is removed from every element the value stands for, so deleting through
// a list works on all its elements.
bool xmlDelete(Vm& vm, const Value& self, const Name& given) {
  const Name n = xmlName(given);
  Object& o = *self.o;
  if (n.index >= 0) {
    if (isList(o) && std::size_t(n.index) < o.elems.size())
      o.elems.erase(o.elems.begin() + std::ptrdiff_t(n.index));
    return true;
  }
  const QString name = n.anyName ? QStringLiteral("*") : n.name;
  for (const Value& i : items(self)) {
    if (i.o->number != kElement) continue;
    if (n.attribute)
      std::erase_if(i.o->pairs, [&](const auto& kv) { return name == u"*" || kv.first.s == name; });
    else
      std::erase_if(i.o->elems, [&](const Value& c) { return matches(c, name); });
  }
  return true;
}

void installXml(Vm& vm) {
  // Both classes must be stored in the Vm before any XML is made, because node and list create
  // their objects from them.
  vm.cXml = vm.defineClass(QString(), QStringLiteral("XML"), vm.cObject, Kind::Xml, false);
  vm.cXmlList = vm.defineClass(QString(), QStringLiteral("XMLList"), vm.cObject, Kind::Xml, false);
  // Calling XML(v) and writing new XML(v) run the same function, and the same goes for XMLList.
  vm.cXml->construct = vm.cXml->call = xmlConstruct;
  vm.cXmlList->construct = vm.cXmlList->call = listConstruct;
  // Both classes get the same methods, so a function added to the table must cope with a list as
  // well as a node, for example by going through items, oneElement or target.
  for (Class* c : {vm.cXml, vm.cXmlList}) {
    struct {
      const char* name;
      NativeFn fn;
    } methods[] = {
        {"children", children},
        {"child", child},
        {"attribute", attribute},
        {"attributes", attributes},
        {"elements", elements},
        {"text", textM},
        {"name", nameM},
        {"localName", localNameM},
        {"namespace", namespaceM},
        {"addNamespace", addNamespace},
        {"length", lengthM},
        {"toString", toStringM},
        {"toXMLString", toXmlStringM},
        {"valueOf", [](Vm&, const Value& s, Args) { return s; }},
        {"nodeKind", nodeKind},
        {"hasSimpleContent", hasSimple},
        {"appendChild", appendChild},
        {"prependChild", prependChild},
        {"setChildren", setChildren},
        {"replace", replaceM},
    };
    for (auto& m : methods) vm.defineMethod(c, str(m.name), m.fn);
  }
}

}  // namespace movie::avm2
