#include "script_extract.h"

#include <algorithm>
#include <cctype>

namespace veldrane {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// True when the tag's attribute list names src (as a whole attribute name).
bool has_src_attribute(std::string_view attrs) {
  std::size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && (std::isspace(static_cast<unsigned char>(attrs[i])) || attrs[i] == '/')) ++i;
    std::size_t start = i;
    while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i])) &&
           attrs[i] != '=' && attrs[i] != '/' && attrs[i] != '>')
      ++i;
    const std::string name = lower(attrs.substr(start, i - start));
    if (name == "src") return true;
    while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
    if (i < attrs.size() && attrs[i] == '=') {
      ++i;
      while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
      if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
        const char q = attrs[i++];
        while (i < attrs.size() && attrs[i] != q) ++i;
        ++i;
      } else {
        while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
      }
    }
    if (start == i) ++i;
  }
  return false;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  const std::string low = lower(html);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comment = low.find("<!--", pos);
    const std::size_t open = low.find("<script", pos);
    if (open == std::string::npos) break;
    if (comment != std::string::npos && comment < open) {
      const std::size_t end = low.find("-->", comment + 4);
      if (end == std::string::npos) break;
      pos = end + 3;
      continue;
    }
    const std::size_t after_name = open + 7;
    if (after_name < low.size() && !std::isspace(static_cast<unsigned char>(low[after_name])) &&
        low[after_name] != '>' && low[after_name] != '/') {
      pos = after_name;  // e.g. <scripts>, not a script element
      continue;
    }
    // Find the end of the start tag, skipping quoted attribute values.
    std::size_t i = after_name;
    char quote = 0;
    for (; i < low.size(); ++i) {
      const char c = low[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (i >= low.size()) break;
    const std::string_view attrs = std::string_view(html).substr(after_name, i - after_name);
    const std::size_t body_start = i + 1;
    const std::size_t close = low.find("</script", body_start);
    if (close == std::string::npos) break;
    if (!has_src_attribute(attrs)) out.emplace_back(html.substr(body_start, close - body_start));
    pos = close + 8;
  }
  return out;
}

}  // namespace veldrane
