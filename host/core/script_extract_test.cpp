/*
 * Runs inline_scripts over a table of small HTML strings, each paired with the script texts
 * expected from it in document order. The rows go from tag spelling and src detection through
 * comments, raw-text elements and escaped script data to input that ends before a tag is closed.
 * One test walks the whole table, so a new case is one more row.
 */
#include "script_extract.h"

#include <gtest/gtest.h>

namespace veldrane {
namespace {

TEST(InlineScripts, FoundWhereABrowserWouldRunThem) {
  using V = std::vector<std::string>;
  // An empty list and a list with one empty string are different results: {} means that no script
  // was found, {""} that a script element was found with nothing between its tags.
  struct Case {
    const char* html;
    V scripts;
  } cases[] = {
      {"<script>a</script>", {"a"}},
      {"<SCRIPT type=module>b</SCRIPT >", {"b"}},
      {"<script\n>i</script\t>", {"i"}},
      {"<script src=\"x.js\"></script><script data-src=\"y\">c</script>", {"c"}},
      {"<script src>d</script>", {}},
      {"<script SRC='x.js'>d</script>", {}},
      {"<script a='>'>g</script>", {"g"}},
      {"<script a'b>j</script>", {"j"}},
      {"<script>one</script><p>x</p><script>two</script>", {"one", "two"}},
      // comments, including the abrupt forms
      {"<!-- <script>no</script> --><script>e</script>", {"e"}},
      {"<!--><script>f</script>", {"f"}},
      {"<!---><script>f</script>", {"f"}},
      {"<!-- a --!><script>f</script>", {"f"}},
      {"<!-- <script>never closed", {}},
      // markup-looking text that is not markup
      {"<div title=\"<script>no</script>\"></div>", {}},
      {"<textarea><script>no</script></textarea><script>k</script>", {"k"}},
      {"<title>a <script>x</script></title>", {}},
      {"<style>a<script>x</script></style><script>h</script>", {"h"}},
      {"<noscript><script>x</script></noscript>", {}},
      {"<![CDATA[<script>x</script>]]>", {}},
      {"<?php <script>x</script> ?>", {}},
      {"<scripts>no</scripts>", {}},
      {"a < b <script>l</script>", {"l"}},
      // the script's text is exactly what stands between the tags
      {"<script>var s = \"</scr\" + \"ipt>\";</script>", {"var s = \"</scr\" + \"ipt>\";"}},
      {"<script>if (a</scripts) b</script>", {"if (a</scripts) b"}},
      {"<script> \n\t</script>", {" \n\t"}},
      {"<script></script>", {""}},
      // escaped and double-escaped script data
      {"<script><!--<script>x</script>y--></script>", {"<!--<script>x</script>y-->"}},
      {"<script>a<!--b</script>c", {"a<!--b"}},
      {"<script><!--></script>", {"<!-->"}},
      // unterminated
      {"<script>unterminated", {"unterminated"}},
      {"<script", {}},
      {"<script a=\"x>", {}},
  };
  // EXPECT lets the later rows run after a mismatch, and the HTML is printed because it is the
  // only thing that identifies a row.
  for (const auto& c : cases) EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.html;
}

}  // namespace
}  // namespace veldrane
