#include "bridge_script.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace veldrane::gtk {
namespace {

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) n++;
  return n;
}

// The two halves find each other through events named in several places; a
// placeholder filled only where it first appears leaves the page asking for
// the channel under a name nobody listens to, and small calls then quietly
// take the slow way on the starts where the channel's script ran first.
TEST(BridgeScript, FillsEveryPlaceholderInBothHalves) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::regex placeholder("@[A-Z]+@");
  for (const std::string& script : {bridge_script(key, false), bridge_script(key, true), channel_script(key)}) {
    EXPECT_FALSE(std::regex_search(script, placeholder)) << script;
    EXPECT_EQ(count(script, std::string("'") + kReadyEvent + "'"), 2u) << "listens and calls out under one name";
  }
  EXPECT_EQ(count(bridge_script(key, false), key), 1u);
  EXPECT_EQ(count(channel_script(key), key), 1u);
}

}  // namespace
}  // namespace veldrane::gtk
