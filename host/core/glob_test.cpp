/*
 * Runs the matcher over tables of pattern, path and expected answer, first with letter case folded
 * and later with Case::Exact. Another test turns awkward file names into patterns with glob_escape
 * and checks that each matches its own path and not its neighbours. The tests work on strings
 * alone, so none of the paths has to exist.
 */
#include "glob.h"

#include <gtest/gtest.h>

namespace veldrane {
namespace {

struct GlobCase {
  const char* pattern;
  const char* path;
  bool match;
};

TEST(Glob, MatchingRules) {
  // The bytes C3 A9 decode to the single code point 0xE9, (3 << 6) | 0x29, so one "?" takes them.
  // "[.]profile" refuses ".profile" because its first token is a set, not a literal dot. The last
  // row fails to match because "" has one empty component and "/" has two.
  const GlobCase cases[] = {
      // whole-path match
      {"/home/u/a.md", "/home/u/a.md", true},
      {"/home/u/a.md", "/home/u/a.md/x", false},
      {"/home/u", "/home/u/a.md", false},
      // ** spans any number of components, zero included
      {"/home/u/**", "/home/u/a.md", true},
      {"/home/u/**", "/home/u/d/e/f/a.md", true},
      {"/home/u/**", "/home/u", true},
      {"/home/u/**", "/home/user/a.md", false},
      {"/a/**/z", "/a/z", true},
      {"/a/**/z", "/a/b/c/z", true},
      {"/a/**/z", "/a/b/c/y", false},
      {"/a/**/b/**/c", "/a/x/b/y/b/c", true},
      // * and ? never cross "/"
      {"/home/*", "/home/u", true},
      {"/home/*", "/home/u/a.md", false},
      {"/home/u/*.md", "/home/u/notes.md", true},
      {"/home/u/*.md", "/home/u/d/notes.md", false},
      {"/home/?", "/home/u", true},
      {"/home/?", "/home/uv", false},
      {"/a?b", "/a/b", false},
      {"/a*b", "/a/b", false},
      {"/x/*a*b*c", "/x/aXbYc", true},
      {"/x/*a*b*c", "/x/aXbYcd", false},
      // ? is one character, not one byte
      {"/x/?.md", "/x/\xC3\xA9.md", true},
      // letter case is ignored
      {"/Home/U/**", "/home/u/Docs/A.MD", true},
      {"/home/u/*.MD", "/home/u/a.md", true},
      {"/x/[a-c].md", "/x/B.md", true},
      // a leading dot is matched only where the pattern spells it
      {"/home/u/**", "/home/u/.ssh/id_rsa", false},
      {"/home/u/**", "/home/u/d/.git/config", false},
      {"/home/u/**", "/home/u/.profile", false},
      {"/home/u/*", "/home/u/.profile", false},
      {"/home/u/?profile", "/home/u/.profile", false},
      {"/home/u/[.]profile", "/home/u/.profile", false},
      {"/home/u/.ssh/**", "/home/u/.ssh/id_rsa", true},
      {"/home/u/.*", "/home/u/.profile", true},
      {"/home/u/**", "/home/u/a.b.md", true},
      {"/home/u/**", "/home/u/d/x.", true},
      // sets
      {"/x/[abc].md", "/x/b.md", true},
      {"/x/[!abc].md", "/x/b.md", false},
      {"/x/[^abc].md", "/x/d.md", true},
      {"/x/[]].md", "/x/].md", true},
      {"/x/[a-].md", "/x/-.md", true},
      // an unclosed "[" stands for itself
      {"/x/[a.md", "/x/[a.md", true},
      {"/x/[a.md", "/x/a.md", false},
      // backslash is an ordinary character
      {"/x/a\\*.md", "/x/a\\b.md", true},
      {"/x/a\\*.md", "/x/a*.md", false},
      // ** inside a component is a plain *
      {"/x/a**b", "/x/aZZb", true},
      {"/x/a**b", "/x/a/b", false},
      {"", "", true},
      {"", "/", false},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a failure, so one run reports each bad row, named by its
    // pattern and path.
    EXPECT_EQ(glob_match(c.pattern, c.path), c.match) << c.pattern << " vs " << c.path;
  }
}

TEST(Glob, EscapedPathsMatchExactlyThatPath) {
  const char* names[] = {"[a.md", "*.md", "?.md", "a]b.md", "[ab].md", "x[!y].md"};
  // Unescaped, "*.md" would match all six of these and "[ab].md" would match "a.md" and "b.md", so
  // a missed escape shows up here.
  const char* others[] = {"b.md", "a.md", "x.md", "ab.md", "[.md", "xy.md"};
  for (const char* name : names) {
    const std::string path = std::string("/home/u/") + name;
    const GlobPattern pattern(glob_escape(path));
    EXPECT_TRUE(pattern.matches(path)) << pattern.text();
    for (const char* other : others) {
      if (std::string(other) == name) continue;
      EXPECT_FALSE(pattern.matches(std::string("/home/u/") + other)) << pattern.text() << " " << other;
    }
  }
  // Piece by piece, "[" becomes "[[]", "]" becomes "[]]", "*" becomes "[*]" and "?" becomes "[?]";
  // the "x" between them stays bare.
  EXPECT_EQ(glob_escape("/a/[x]*?.md"), "/a/[[]x[]][*][?].md");
  // Escaping keeps a hidden name reachable: its dot stays literal.
  EXPECT_TRUE(glob_match(glob_escape("/home/u/.notes") + "/**", "/home/u/.notes/a.md"));
}

TEST(Glob, ExactCaseMatchesOnlyTheSpelling) {
  // [!a] accepts "A" here, since the range a to a does not hold it; with folding it would be
  // refused. The bytes C3 A9 are the same on both sides of the last row, so that row differs in
  // the letters c, a and f alone.
  const GlobCase cases[] = {
      {"/home/u/Notes.md", "/home/u/Notes.md", true},
      {"/home/u/Notes.md", "/home/u/notes.md", false},
      {"/home/u/**", "/Home/u/a.md", false},
      {"/home/u/[a-c].md", "/home/u/B.md", false},
      {"/home/u/[a-c].md", "/home/u/b.md", true},
      {"/home/u/[!a].md", "/home/u/A.md", true},
      {"/home/u/caf\xC3\xA9.md", "/home/u/CAF\xC3\xA9.md", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlobPattern(c.pattern, GlobPattern::Case::Exact).matches(c.path), c.match)
        << c.pattern << " vs " << c.path;
  }
  // The same patterns fold ASCII letters by default.
  EXPECT_TRUE(glob_match("/home/u/Notes.md", "/home/u/notes.md"));
  EXPECT_TRUE(glob_match("/home/u/[a-c].md", "/home/u/B.md"));
}

}  // namespace
}  // namespace veldrane
