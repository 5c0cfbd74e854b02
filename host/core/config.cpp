/*
 * Reads a semantic version strictly and renders the content security policy from one fixed table.
 * parse_semver works on a shrinking view: parse_number takes each number off its front,
 * valid_identifiers checks the dotted suffixes, and text left over fails the parse. The policy
 * table and the configuration are function-local statics, built on first use and shared by later
 * callers.
 */
#include "config.h"

#include <cctype>

namespace veldrane {

namespace {

bool parse_number(std::string_view& s, unsigned& out) {
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  // A lone "0" passes, but "01" is refused.
  if (s[0] == '0' && s.size() > 1 && std::isdigit(static_cast<unsigned char>(s[1]))) return false;
  unsigned long long v = 0;
  std::size_t i = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    // Checked after each digit, so v enters the next round at 32 bits or less and the 64-bit sum
    // cannot wrap: 4294967295 passes, 4294967296 does not.
    if (v > 0xffffffffULL) return false;
    ++i;
  }
  out = static_cast<unsigned>(v);
  s.remove_prefix(i);
  return true;
}

bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    // The end of the text counts as a closing dot, so the last identifier is checked too: "a..b"
    // fails at the second dot, "a." at the end.
    if (i == s.size() || s[i] == '.') {
      if (i == start) return false;
      start = i + 1;
    } else if (!std::isalnum(static_cast<unsigned char>(s[i])) && s[i] != '-') {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<SemanticVersion> parse_semver(std::string_view text) {
  SemanticVersion v;
  std::string_view s = text;
  auto fail = [&] { return Error{"invalid semantic version: " + std::string(text)}; };
  if (!parse_number(s, v.major) || s.empty() || s[0] != '.') return fail();
  s.remove_prefix(1);
  if (!parse_number(s, v.minor) || s.empty() || s[0] != '.') return fail();
  s.remove_prefix(1);
  if (!parse_number(s, v.patch)) return fail();
  if (!s.empty() && s[0] == '-') {
    const auto end = s.find('+');
    // The '+' is counted from the '-', hence the minus one: in "-rc.1+build.5" it is at 5, and
    // four characters from 1 give "rc.1".
    v.pre_release = std::string(s.substr(1, end == std::string_view::npos ? s.npos : end - 1));
    if (!valid_identifiers(v.pre_release)) return fail();
    s.remove_prefix(1 + v.pre_release.size());
  }
  if (!s.empty() && s[0] == '+') {
    v.build = std::string(s.substr(1));
    if (!valid_identifiers(v.build)) return fail();
    s = {};
  }
  if (!s.empty()) return fail();
  return v;
}

const std::array<CspDirective, 11>& AppConfig::csp_directives() {
  // Pictures from the web (a README's badges) load over https only: a plain
  // http address stays blocked, as does every other scheme.
  static const std::string img = "'self' data: blob: asset: " + std::string(kAssetLoopbackOrigin) + " https:";
  static const std::string connect = "ipc: " + std::string(kIpcLoopbackOrigin);
  // The entries are views, so the strings built above must be static as well, or the table would
  // point at freed text.
  static const std::array<CspDirective, 11> directives = {{
      {"default-src", "'self'"},
      {"base-uri", "'self'"},
      {"object-src", "'none'"},
      {"frame-ancestors", "'none'"},
      {"img-src", img},
      {"font-src", "'self' data:"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"script-src", "'self' 'unsafe-inline'"},
      {"worker-src", "'self'"},
      {"connect-src", connect},
      {"form-action", "'self'"},
  }};
  return directives;
}

std::string AppConfig::csp() {
  std::string out;
  for (const auto& d : csp_directives()) {
    if (!out.empty()) out += "; ";
    out += d.name;
    out += ' ';
    out += d.sources;
  }
  return out;
}

const AppConfig& app_config() {
  static const AppConfig config;
  return config;
}

}  // namespace veldrane
