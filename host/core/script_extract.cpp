#include "script_extract.h"

#include <cctype>

namespace veldrane {
namespace {

// A small HTML tokenizer, just enough to find script elements where a
// browser would: comments, bogus comments, raw-text and RCDATA elements
// (whose content is never markup) and the script data states with their
// "<!--" escapes are all honoured.

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_ci(std::string_view s, std::size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(s[at + i]) != word[i]) return false;
  return true;
}

// "<name" or "</name" at `at`, followed by a character that ends a tag name.
bool tag_at(std::string_view s, std::size_t at, std::string_view opener) {
  if (!starts_with_ci(s, at, opener)) return false;
  const std::size_t next = at + opener.size();
  return next < s.size() && (is_space(s[next]) || s[next] == '/' || s[next] == '>');
}

struct StartTag {
  std::string name;
  bool has_src = false;
  std::size_t end = 0;  // just after '>'
};

// Parses a start tag whose name starts at s[i]; false when the input ends
// inside it (a browser then drops the tag).
bool parse_start_tag(std::string_view s, std::size_t i, StartTag& tag) {
  const std::size_t n = s.size();
  while (i < n && !is_space(s[i]) && s[i] != '/' && s[i] != '>') tag.name += lower(s[i++]);
  for (;;) {
    while (i < n && (is_space(s[i]) || s[i] == '/')) ++i;
    if (i >= n) return false;
    if (s[i] == '>') {
      tag.end = i + 1;
      return true;
    }
    std::string attr;
    attr += lower(s[i++]);  // may be "=": it then starts the name
    while (i < n && !is_space(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') attr += lower(s[i++]);
    if (attr == "src") tag.has_src = true;
    while (i < n && is_space(s[i])) ++i;
    if (i < n && s[i] == '=') {
      ++i;
      while (i < n && is_space(s[i])) ++i;
      if (i < n && (s[i] == '"' || s[i] == '\'')) {
        const char quote = s[i++];
        while (i < n && s[i] != quote) ++i;
        if (i >= n) return false;
        ++i;
      } else {
        while (i < n && !is_space(s[i]) && s[i] != '>') ++i;
      }
    }
  }
}

// Where the script's text ends: the "</script" that closes it, or the end
// of the input.
std::size_t script_end(std::string_view s, std::size_t i) {
  enum { Data, Escaped, DoubleEscaped } state = Data;
  while (i < s.size()) {
    switch (state) {
      case Data:
        if (tag_at(s, i, "</script")) return i;
        if (s.compare(i, 4, "<!--") == 0) {
          state = Escaped;
          i += 2;  // the "--" may also be the start of "-->"
          continue;
        }
        break;
      case Escaped:
        if (s.compare(i, 3, "-->") == 0) {
          state = Data;
          i += 3;
          continue;
        }
        if (tag_at(s, i, "</script")) return i;
        if (tag_at(s, i, "<script")) {
          state = DoubleEscaped;
          i += 7;
          continue;
        }
        break;
      case DoubleEscaped:
        if (s.compare(i, 3, "-->") == 0) {
          state = Data;
          i += 3;
          continue;
        }
        if (tag_at(s, i, "</script")) {
          state = Escaped;
          i += 8;
          continue;
        }
        break;
    }
    ++i;
  }
  return s.size();
}

bool is_raw_text(const std::string& name) {
  for (const char* raw : {"style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
                          "noscript"})
    if (name == raw) return true;
  return false;
}

// Index just past the comment starting at s[at] == "<!--", or npos.
std::size_t comment_end(std::string_view s, std::size_t at) {
  std::size_t i = at + 4;
  if (s.compare(i, 1, ">") == 0) return i + 1;   // "<!-->"
  if (s.compare(i, 2, "->") == 0) return i + 2;  // "<!--->"
  const std::size_t a = s.find("-->", i);
  const std::size_t b = s.find("--!>", i);
  if (a == std::string_view::npos && b == std::string_view::npos) return std::string_view::npos;
  return a < b ? a + 3 : b + 4;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  const std::size_t n = html.size();
  std::size_t pos = 0;
  while (pos < n) {
    const std::size_t lt = html.find('<', pos);
    if (lt == std::string_view::npos || lt + 1 >= n) break;
    const char next = html[lt + 1];
    if (html.compare(lt, 4, "<!--") == 0) {
      pos = comment_end(html, lt);
    } else if (next == '!' || next == '?' || (next == '/' && lt + 2 < n && !is_alpha(html[lt + 2]))) {
      // Doctype, CDATA outside foreign content, processing instructions and
      // odd end tags: bogus comments up to the next '>'.
      const std::size_t gt = html.find('>', lt + 2);
      pos = gt == std::string_view::npos ? gt : gt + 1;
    } else if (next == '/' || is_alpha(next)) {
      StartTag tag;
      if (!parse_start_tag(html, lt + (next == '/' ? 2 : 1), tag)) break;
      pos = tag.end;
      if (next == '/') continue;  // an end tag
      if (tag.name == "script") {
        const std::size_t end = script_end(html, tag.end);
        if (!tag.has_src) out.emplace_back(html.substr(tag.end, end - tag.end));
        pos = end;
      } else if (tag.name == "plaintext") {
        break;
      } else if (is_raw_text(tag.name)) {
        std::size_t i = tag.end;
        const std::string closer = "</" + tag.name;
        while (i < n && !tag_at(html, i, closer)) ++i;
        pos = i;
      }
    } else {
      pos = lt + 1;
    }
  }
  return out;
}

}  // namespace veldrane
