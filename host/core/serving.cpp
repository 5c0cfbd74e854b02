/*
 * Turns a URL path into a response built from an asset table. The path is tried as a chain of
 * candidate keys; the asset found gets a content type from its first bytes or, failing that, its
 * extension. For a .html key with a policy configured, fresh nonces are written into the page
 * first and then listed in the policy together with the script hashes. The functions keep no state
 * between requests: the asset's bytes are edited in place and then moved into the response body.
 */
#include "serving.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "log.h"
#include "random.h"

namespace veldrane {

// Returns the first header whose name matches without regard to case, or null if there is none.
// The pointer refers into headers, so adding or removing entries can invalidate it.
const std::string* HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() &&
        std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          // std::tolower is undefined for negative values other than EOF, so a char with its high
          // bit set must pass through unsigned char.
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return &v;
  }
  return nullptr;
}

namespace {

// Gives 0 to 15, or -1 for a character that is not a hex digit, so callers test the sign before
// they combine two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// U+FFFD encoded as its three UTF-8 bytes.
void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// A nonce: random bytes from the system's source, standard Base64.
std::string random_base64(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  fill_random(bytes.data(), n);
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each round packs up to three bytes into 24 bits and writes them as four characters of six
  // bits. A short last group is filled with zero bits and padded with '='. For 16 bytes, five full
  // groups give 20 characters and the byte left over gives two more and "==", 24 in all.
  for (std::size_t i = 0; i < n; i += 3) {
    const unsigned v = (bytes[i] << 16) | ((i + 1 < n ? bytes[i + 1] : 0) << 8) | (i + 2 < n ? bytes[i + 2] : 0);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < n ? alphabet[v & 63] : '=';
  }
  return out;
}

// Appends bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD.
void append_utf8_sanitised(std::string& out, const std::string& bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int len = 0;
    // These bounds hold for the second byte alone. Narrowing them after E0 and F0 rejects overlong
    // forms, after ED surrogates, and after F4 code points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // 80 to C1 and F5 to FF cannot start a valid sequence, so such a byte is replaced on its own
      // and the scan resumes at the next one.
      append_replacement(out);
      ++i;
      continue;
    }
    // j counts the bytes that fit so far, the lead included. E2 82 at the end of the input stops
    // at j = 2, so both bytes become one U+FFFD. ED A0 80 stops at j = 1, and the two bytes left
    // then fail as lead bytes, which makes three replacements.
    std::size_t j = 1;
    for (; j < static_cast<std::size_t>(len) && i + j < n; ++j) {
      const auto cc = static_cast<unsigned char>(bytes[i + j]);
      const unsigned char l = j == 1 ? lo : 0x80;
      const unsigned char h = j == 1 ? hi : 0xBF;
      if (cc < l || cc > h) break;
    }
    if (j == static_cast<std::size_t>(len)) {
      out.append(bytes, i, len);
      i += len;
    } else {
      append_replacement(out);
      i += j;
    }
  }
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Writes to out on a hit alone, so a candidate that misses leaves it untouched for the next one.
bool try_get(const AssetTable& table, const std::string& key, ResolvedAsset& out) {
  auto bytes = table.get(key);
  if (!bytes) return false;
  out.key = key;
  out.bytes = std::move(*bytes);
  return true;
}

}  // namespace

// Decodes in two passes because one character may span several escapes: %C3%A9 has to become two
// raw bytes before they can be checked together as UTF-8. A '+' is kept as it stands.
std::string percent_decode(std::string_view in) {
  std::string raw;
  raw.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A '%' without two hex digits after it is copied as an ordinary character. For "%4", i + 2
    // equals the size and the digits are not read; for "%ZZ", hex_value returns -1.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]);
      const int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    raw += in[i];
  }
  std::string out;
  out.reserve(raw.size());
  append_utf8_sanitised(out, raw);
  return out;
}

bool resolve_asset(const AssetTable& table, std::string_view url_path, ResolvedAsset& out) {
  std::string_view path = url_path;
  // One trailing slash is removed before decoding and one leading slash after it. "/app/" becomes
  // "app", while "//static/app.js" keeps one of its two slashes and so gives the key
  // "//static/app.js".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";

  // The order sets the precedence: the exact key, then the page of that name, then the folder's
  // index. The last entry lets an unknown path succeed with the root page, so false means that
  // /index.html is absent too.
  const std::string candidates[] = {"/" + decoded, "/" + decoded + ".html",
                                    "/" + decoded + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (try_get(table, candidates[i], out)) return true;
    // The last candidate has no successor to name, so its miss is not logged.
    if (i + 1 < std::size(candidates)) {
      log_debug("asset " + candidates[i] + " not found, trying " + candidates[i + 1]);
    }
  }
  return false;
}

namespace {

// The common signatures of binary formats; -1 matches any byte. Text kinds
// are left to the extension table.
struct Signature {
  std::size_t offset;
  // Held as int so that -1 can stand beside the full byte range of 0 to 255.
  std::initializer_list<int> bytes;
  const char* type;
};

// The first hit wins, so a longer pattern must stand before a shorter one that it contains: avif
// and heic come before the bare ftyp entry, which would otherwise report them as video/mp4. The
// two RIFF entries skip four bytes and differ from the ninth on.
const Signature kSignatures[] = {
    {0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "image/png"},
    {0, {'w', 'O', 'F', '2'}, "application/font-woff"},
    {0, {'w', 'O', 'F', 'F'}, "application/font-woff"},
    {0, {0x00, 0x01, 0x00, 0x00, 0x00}, "application/font-sfnt"},
    {0, {'O', 'T', 'T', 'O', 0x00}, "application/font-sfnt"},
    {0, {0xFF, 0xD8, 0xFF}, "image/jpeg"},
    {0, {'G', 'I', 'F', '8'}, "image/gif"},
    {0, {'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'E', 'B', 'P'}, "image/webp"},
    {0, {'B', 'M'}, "image/bmp"},
    {0, {'I', 'I', 0x2A, 0x00}, "image/tiff"},
    {0, {'M', 'M', 0x00, 0x2A}, "image/tiff"},
    {0, {0x00, 0x00, 0x01, 0x00}, "image/x-icon"},
    {4, {'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}, "image/avif"},
    {4, {'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, "image/heif"},
    {4, {'f', 't', 'y', 'p'}, "video/mp4"},
    {0, {0x1A, 0x45, 0xDF, 0xA3}, "video/webm"},
    {0, {'O', 'g', 'g', 'S'}, "audio/ogg"},
    {0, {'I', 'D', '3'}, "audio/mpeg"},
    {0, {'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'A', 'V', 'E'}, "audio/x-wav"},
    {0, {'f', 'L', 'a', 'C'}, "audio/x-flac"},
    {0, {'%', 'P', 'D', 'F', '-'}, "application/pdf"},
    {0, {'P', 'K', 0x03, 0x04}, "application/zip"},
    {0, {0x1F, 0x8B, 0x08}, "application/gzip"},
    {0, {'B', 'Z', 'h'}, "application/x-bzip2"},
    {0, {0xFD, '7', 'z', 'X', 'Z', 0x00}, "application/x-xz"},
    {0, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}, "application/x-7z-compressed"},
    {0, {'R', 'a', 'r', '!', 0x1A, 0x07}, "application/vnd.rar"},
    {0, {0x00, 'a', 's', 'm'}, "application/wasm"},
    {0, {'!', '<', 'a', 'r', 'c', 'h', '>'}, "application/vnd.debian.binary-package"},
    {0, {0x7F, 'E', 'L', 'F'}, "application/x-executable"},
};

const char* sniff(const std::vector<std::uint8_t>& b) {
  for (const auto& sig : kSignatures) {
    // Input too short for the whole pattern is passed over, which keeps b[i] in range and makes an
    // empty file match nothing.
    if (b.size() < sig.offset + sig.bytes.size()) continue;
    std::size_t i = sig.offset;
    bool hit = true;
    for (int v : sig.bytes) {
      if (v >= 0 && b[i] != v) {
        hit = false;
        break;
      }
      ++i;
    }
    if (hit) return sig.type;
  }
  return nullptr;
}

}  // namespace

// The bytes win over the extension, so a .js key whose content starts with GIF8 is typed
// image/gif. Keys ending in .svg skip the signatures and go by extension.
std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& b) {
  if (!ends_with(key, ".svg")) {
    if (const char* type = sniff(b)) return type;
  }
  const auto dot = key.rfind('.');
  const auto slash = key.rfind('/');
  std::string ext;
  // A dot counts only after the last slash: /a.dir/file has no extension, and the dot in the
  // folder's name is ignored.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    ext = std::string(key.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "html") return "text/html";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "mp4") return "video/mp4";
  if (ext == "rtf") return "application/rtf";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  if (ext == "bin") return "application/octet-stream";
  // Unknown and missing extensions both end here, such as .md or .webmanifest content that matched
  // no signature.
  return "text/html";
}

// Edits the page in place, with one pass for script tokens and a second for style tokens. Each
// list holds its values in the order in which they stand in the page.
PageNonces fill_nonces(std::vector<std::uint8_t>& page) {
  PageNonces nonces;
  auto fill = [&](std::string_view token, std::vector<std::string>& out) {
    auto it = page.begin();
    for (;;) {
      it = std::search(it, page.end(), token.begin(), token.end());
      if (it == page.end()) return;
      std::string nonce = random_base64(16);
      // Erasing and inserting invalidate iterators, so the position is kept as an index and the
      // iterator is rebuilt from it. The search resumes behind the new nonce, so this pass does
      // not scan the text it has just inserted.
      const auto at = it - page.begin();
      page.erase(it, it + static_cast<std::ptrdiff_t>(token.size()));
      page.insert(page.begin() + at, nonce.begin(), nonce.end());
      it = page.begin() + at + static_cast<std::ptrdiff_t>(nonce.size());
      out.push_back(std::move(nonce));
    }
  };
  fill(kScriptNoncePlaceholder, nonces.script);
  fill(kStyleNoncePlaceholder, nonces.style);
  return nonces;
}

std::string compose_csp(std::string_view policy, const std::vector<ScriptHash>& hashes,
                        const PageNonces& nonces) {
  // Split into directives, each a name and its sources.
  std::vector<std::vector<std::string>> directives;
  std::size_t start = 0;
  // With <=, the text after a final ';' gets a round of its own even when it is empty. For "a;"
  // the second round starts at 2, the size, finds no words and sets start to 3, which ends the
  // loop.
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::vector<std::string> words;
    std::size_t i = start;
    while (i < end) {
      while (i < end && std::isspace(static_cast<unsigned char>(policy[i]))) ++i;
      std::size_t j = i;
      while (j < end && !std::isspace(static_cast<unsigned char>(policy[j]))) ++j;
      if (j > i) words.emplace_back(policy.substr(i, j - i));
      i = j;
    }
    // Dropping empty directives guarantees that each one kept has a name at d[0], on which the
    // lookup and the begin() + 1 in extend rely.
    if (!words.empty()) directives.push_back(std::move(words));
    start = end + 1;
  }
  // With always set, the directive is created or completed with 'self' even if there is no nonce
  // or hash to list. Without it, a directive with nothing to add is left exactly as configured.
  auto extend = [&](const char* name, ScriptHash::Kind kind, const std::vector<std::string>& page_nonces,
                    bool always) {
    bool any = !page_nonces.empty();
    for (const auto& h : hashes) any = any || h.kind == kind;
    if (!always && !any) return;
    std::vector<std::string>* dir = nullptr;
    for (auto& d : directives)
      if (d[0] == name) dir = &d;
    if (!dir) {
      directives.push_back({name});
      // Taken after the push, which may move the vector's elements. Nothing else is added to
      // directives while dir is in use.
      dir = &directives.back();
    }
    if (std::find(dir->begin() + 1, dir->end(), "'self'") == dir->end()) dir->push_back("'self'");
    for (const auto& n : page_nonces) dir->push_back("'nonce-" + n + "'");
    for (const auto& h : hashes)
      if (h.kind == kind) dir->push_back(h.text);
  };
  extend("script-src", ScriptHash::Kind::Script, nonces.script, true);
  // Browsers ignore 'unsafe-inline' in a directive that holds a nonce or a hash, so a configured
  // 'unsafe-inline' for styles stays in force on pages that have neither.
  extend("style-src", ScriptHash::Kind::Style, nonces.style, false);

  // Joining the words again also tidies the policy: runs of whitespace become one space, and no
  // ';' is left at the end.
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (i) out += ' ';
      out += d[i];
    }
  }
  return out;
}

HttpResponse serve_app_request(const AssetTable& table, std::string_view url_path,
                               std::string_view csp_policy) {
  HttpResponse res;
  ResolvedAsset asset;
  if (!resolve_asset(table, url_path, asset)) {
    // An unknown path has already fallen back to the root page, so getting here means that the
    // table has no /index.html. That is a fault of the bundle rather than of the request, hence
    // 500 and not 404.
    res.status = 500;
    res.content_type = "text/plain";
    const std::string msg = "asset not found";
    res.body.assign(msg.begin(), msg.end());
    return res;
  }
  res.content_type = content_type_for(asset.key, asset.bytes);
  // The test is on the resolved key, not the URL, so "/" and "/app" carry the policy as well. With
  // an empty policy, the page is sent with its placeholders unreplaced.
  if (ends_with(asset.key, ".html") && !csp_policy.empty()) {
    // The nonces must be filled in before the policy is composed, since the policy lists the very
    // values written into the page, and before the bytes are moved into the body.
    const PageNonces nonces = fill_nonces(asset.bytes);
    res.headers.emplace_back("Content-Security-Policy",
                             compose_csp(csp_policy, table.script_hashes(asset.key), nonces));
  }
  res.body = std::move(asset.bytes);
  return res;
}

}  // namespace veldrane
