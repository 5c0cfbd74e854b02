/*
 * Parses a glob once into tokens and then tests paths against them. The constructor cuts the text
 * at "/" and turns each piece into code points and ranges, so nothing keeps pointing into the
 * caller's text. matches cuts the path the same way and works back from the end to see whether the
 * two lists line up, with component_matches settling one component against one name. Literals and
 * names share a decoder, so an invalid byte equals itself on both sides.
 */
#include "glob.h"

#include <algorithm>

namespace veldrane {
namespace {

// Invalid UTF-8 bytes become code points no valid sequence can produce, so
// they only ever match themselves (or "?" and "*").
constexpr char32_t kRawByte = 0x110000;

// Needs i < s.size() and moves i past what it read. A malformed sequence uses up just its first
// byte, so what follows is read afresh: in E2 28 the 28 is still "(".
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = 0;
  char32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    ++i;
    return kRawByte + c;
  }
  if (i + len > s.size()) {
    ++i;
    return kRawByte + c;
  }
  for (int k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return kRawByte + c;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms and surrogates are not characters.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    // For example, E0 80 AF would add up to 0x2F, the code of "/", but comes back as the raw byte
    // E0.
    ++i;
    return kRawByte + c;
  }
  i += len;
  return cp;
}

char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
char32_t upper(char32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Gives one piece more than there are slashes, empty ones included: "/a" gives "" and "a", and ""
// gives one empty piece. The views point into s.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto slash = s.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
}

using Token = GlobPattern::Token;
using Component = GlobPattern::Component;

Token token(Token::Kind kind, char32_t lo = 0) {
  Token t;
  t.kind = kind;
  t.lo = lo;
  return t;
}

// Parses "[...]" starting at s[i] == '['. False when the set is not closed.
bool parse_set(std::string_view s, std::size_t& i, Token& out) {
  // i stays put until the closing "]" is found, so the caller can fall back to a literal "[" at
  // the same place.
  std::size_t j = i + 1;
  out = token(Token::Kind::Set);
  if (j < s.size() && (s[j] == '!' || s[j] == '^')) {
    out.negated = true;
    ++j;
  }
  bool first = true;
  while (j < s.size()) {
    // A "]" in first place is a member, so "[]]" is the set holding "]"; glob_escape relies on
    // this.
    if (s[j] == ']' && !first) {
      i = j + 1;
      return true;
    }
    first = false;
    const char32_t lo = next_code_point(s, j);
    char32_t hi = lo;
    if (j + 1 < s.size() && s[j] == '-' && s[j + 1] != ']') {
      ++j;
      hi = next_code_point(s, j);
    }
    out.ranges.emplace_back(lo, hi);
  }
  return false;
}

Component parse_component(std::string_view s) {
  Component c;
  if (s == "**") {
    c.globstar = true;
    return c;
  }
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '*') {
      // A run of stars matches the same as one, so "a**b" and even "***" keep a single Star.
      if (c.tokens.empty() || c.tokens.back().kind != Token::Kind::Star)
        c.tokens.push_back(token(Token::Kind::Star));
      ++i;
    } else if (s[i] == '?') {
      c.tokens.push_back(token(Token::Kind::Any));
      ++i;
    } else if (s[i] == '[') {
      Token set;
      if (parse_set(s, i, set)) {
        c.tokens.push_back(std::move(set));
      } else {
        c.tokens.push_back(token(Token::Kind::Literal, U'['));
        ++i;
      }
    } else {
      c.tokens.push_back(token(Token::Kind::Literal, next_code_point(s, i)));
    }
  }
  return c;
}

bool in_ranges(const Token& t, char32_t c) {
  for (const auto& [lo, hi] : t.ranges)
    if (c >= lo && c <= hi) return true;
  return false;
}

bool token_matches(const Token& t, char32_t c, bool fold) {
  switch (t.kind) {
    case Token::Kind::Literal:
      return fold ? lower(t.lo) == lower(c) : t.lo == c;
    case Token::Kind::Any:
      return true;
    case Token::Kind::Set: {
      // Folding tries both cases of the character and leaves the bounds alone: lowering the ends
      // of [Z-a] would give the empty range z to a. Negation comes last, so a folded [!a] refuses
      // "A" too.
      const bool hit =
          in_ranges(t, c) || (fold && (in_ranges(t, lower(c)) || in_ranges(t, upper(c))));
      return hit != t.negated;
    }
    case Token::Kind::Star:
      break;
  }
  return false;
}

bool hidden(std::string_view name) { return !name.empty() && name[0] == '.'; }

bool component_matches(const Component& comp, std::string_view name, bool fold) {
  const auto& tokens = comp.tokens;
  // A leading dot is only ever matched by a dot the pattern spells.
  if (hidden(name) &&
      (tokens.empty() || tokens[0].kind != Token::Kind::Literal || tokens[0].lo != U'.'))
    return false;
  std::vector<char32_t> chars;
  chars.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) chars.push_back(next_code_point(name, i));

  // Greedy match with one backtracking point: the last star seen.
  std::size_t ti = 0, ni = 0;
  std::size_t star_ti = SIZE_MAX, star_ni = 0;
  while (ni < chars.size()) {
    if (ti < tokens.size() && tokens[ti].kind == Token::Kind::Star) {
      star_ti = ti++;
      star_ni = ni;
    } else if (ti < tokens.size() && token_matches(tokens[ti], chars[ni], fold)) {
      ++ti;
      ++ni;
    } else if (star_ti != SIZE_MAX) {
      // Let the last star take one more character and retry the rest. With "*ab" on "aab", "b"
      // fails at the second "a", the star takes the first "a", and "ab" then fits.
      ti = star_ti + 1;
      ni = ++star_ni;
    } else {
      return false;
    }
  }
  while (ti < tokens.size() && tokens[ti].kind == Token::Kind::Star) ++ti;
  return ti == tokens.size();
}

}  // namespace

GlobPattern::GlobPattern(std::string_view pattern, Case letter_case)
    : text_(pattern), case_(letter_case) {
  for (auto part : split(pattern)) components_.push_back(parse_component(part));
}

bool GlobPattern::matches(std::string_view path) const {
  const auto names = split(path);
  const std::size_t P = components_.size(), S = names.size();
  // ok[pi][si]: pattern components from pi match path components from si.
  // Filled from the end, keeping only two rows.
  std::vector<char> next(S + 1, 0), cur(S + 1, 0);
  next[S] = 1;
  for (std::size_t pi = P; pi-- > 0;) {
    const Component& comp = components_[pi];
    for (std::size_t si = S + 1; si-- > 0;) {
      if (comp.globstar) {
        // Either "**" ends here (next[si]) or it takes names[si] and goes on (cur[si + 1], already
        // filled because si runs downwards).
        cur[si] = next[si] || (si < S && !hidden(names[si]) && cur[si + 1]);
      } else {
        cur[si] = si < S && next[si + 1] && component_matches(comp, names[si], case_ == Case::Fold);
      }
    }
    std::swap(cur, next);
  }
  return next[0] != 0;
}

bool glob_match(std::string_view pattern, std::string_view path) {
  return GlobPattern(pattern).matches(path);
}

// "**" becomes "[*][*]" and is no longer a globstar. A dot is copied bare because
// component_matches wants a literal dot for hidden names.
std::string glob_escape(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace veldrane
