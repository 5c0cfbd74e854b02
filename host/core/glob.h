#pragma once
// The glob engine of the file-system scope. Patterns are matched against a
// whole path, ignoring letter case (ASCII) unless made with Case::Exact:
//   **  as a whole component: any number of components (zero included)
//   *   any characters within one component, never "/"
//   ?   one character (one UTF-8 code point), never "/"
//   [...] one character of a set or range, [!...] or [^...] negated
// A component that begins with "." is matched only where the pattern spells
// that dot literally, so "/home/u/**" never reaches into "/home/u/.ssh".
// There is no backslash escape (a backslash is an ordinary file-name
// character here); glob characters are escaped as one-character sets, which
// is what glob_escape produces.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veldrane {

class GlobPattern {
 public:
  // Fold: "A" and "a" are the same letter. Exact: a name matches only in the
  // letters it is spelled with, as a case-sensitive file system sees it.
  enum class Case : std::uint8_t { Fold, Exact };

  // Every text is a valid pattern: an unclosed "[" stands for itself.
  explicit GlobPattern(std::string_view pattern, Case letter_case = Case::Fold);

  bool matches(std::string_view path) const;
  const std::string& text() const { return text_; }

  struct Token {
    enum class Kind : std::uint8_t { Literal, Any, Star, Set };
    Kind kind = Kind::Literal;
    bool negated = false;
    // Literal: one code point in `lo`. Set: inclusive code point ranges.
    char32_t lo = 0;
    std::vector<std::pair<char32_t, char32_t>> ranges;
  };
  struct Component {
    bool globstar = false;  // the whole component is "**"
    std::vector<Token> tokens;
  };

 private:
  std::string text_;
  Case case_ = Case::Fold;
  std::vector<Component> components_;
};

// One-shot match, for tests and the fuzzer.
bool glob_match(std::string_view pattern, std::string_view path);

// The path as a pattern that matches exactly that path: "*", "?", "[" and
// "]" become one-character sets.
std::string glob_escape(std::string_view path);

}  // namespace veldrane
