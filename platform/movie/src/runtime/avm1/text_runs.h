#pragma once
// An ActionScript 1/2 field's text as runs of formats: the spans of its TextLook, which the
// renderer lays out as it does ActionScript 3's. A field with a look holds plain text; ranges
// take a format's set fields, read back with null where they differ, and HTML goes in and out.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "movie/text_look.h"

namespace movie::rt {
class TextField;
}

namespace movie::avm1 {

// Past this many runs in one field a format that would split more is not applied.
constexpr std::size_t kMaxTextRuns = 4096;

// The look's own format as a run.
TextSpan baseFormat(const TextLook& look);
// The format text assigned or typed takes.
TextSpan newFormatOf(const rt::TextField& t);
// A new revision for the field's look: the renderer lays it out again.
void touchLook(rt::TextField& t);
// Makes the runs of a field with a look cover its text: `replaced` puts all of it in the
// new-text format; otherwise text past the runs takes that format and runs past the text go.
void fitTextRuns(rt::TextField& t, bool replaced);

// Puts `insert` in the new-text format in place of [from, to) (UTF-16 indices) of a field
// with a look; the runs around it keep their formats.
void spliceText(rt::TextField& t, std::uint32_t from, std::uint32_t to, const std::string& insert);

std::uint32_t utf16Length(const std::string& utf8);
// The UTF-16 index of the character `chars` characters (code points) into `utf8`, cut to its end.
std::uint32_t utf16Index(const std::string& utf8, std::size_t chars);

// Changes the runs over [from, to) (UTF-16 indices) by `chars`, and the runs of the whole
// paragraphs that range touches by `paragraph`; false (runs unchanged) past kMaxTextRuns.
bool formatRange(const std::string& text, std::vector<TextSpan>& spans, std::uint32_t from, std::uint32_t to,
                 const std::function<void(TextSpan&)>& chars,
                 const std::function<void(TextSpan&)>& paragraph);
// The runs that hold a character of [from, to).
std::vector<const TextSpan*> spansIn(const std::vector<TextSpan>& spans, std::uint32_t from,
                                     std::uint32_t to);

// The HTML subset of fields (p, br, b, i, u, font face/size/color, a href/target, textformat
// margins/indent/leading, entities) as plain text and runs over `base`.
void parseHtml(const std::string& html, const TextSpan& base, std::string& plain,
               std::vector<TextSpan>& spans);
// The text and its runs as HTML of the form the player writes: a P per paragraph, a FONT per run.
std::string toHtml(const std::string& plain, const std::vector<TextSpan>& spans, const TextSpan& base);

}  // namespace movie::avm1
