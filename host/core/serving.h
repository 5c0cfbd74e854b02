#pragma once
// Answers requests to the app origin from the asset table: path resolution
// with its fallbacks, the content type, and the security policy on pages.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets.h"

namespace veldrane {

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;

  const std::string* header(std::string_view name) const;
};

struct ResolvedAsset {
  std::string key;  // with a leading "/"
  std::vector<std::uint8_t> bytes;
};

// Percent-decodes as UTF-8; invalid sequences become U+FFFD.
std::string percent_decode(std::string_view in);

// Resolves a URL path to an asset, following the fallback chain; false when
// even index.html is absent.
bool resolve_asset(const AssetTable& table, std::string_view url_path, ResolvedAsset& out);

std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& bytes);

// The full response for a request path on the app origin.
HttpResponse serve_app_request(const AssetTable& table, std::string_view url_path,
                               std::string_view csp_policy);

// Placeholder tokens a page may hold: the server replaces each occurrence
// with a fresh random nonce and lists it in the page's policy.
inline constexpr std::string_view kScriptNoncePlaceholder = "__VELDRANE_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__VELDRANE_STYLE_NONCE__";

struct PageNonces {
  std::vector<std::string> script;  // bare values, without 'nonce-'
  std::vector<std::string> style;
};

// Replaces every placeholder in a page with its own fresh nonce.
PageNonces fill_nonces(std::vector<std::uint8_t>& page);

// The configured policy for a page: script-src gets 'self' if missing, then
// the page's nonces, then the script hashes (global first, then the page's);
// style-src likewise with style nonces and hashes, when there are any.
std::string compose_csp(std::string_view policy, const std::vector<ScriptHash>& hashes,
                        const PageNonces& nonces = {});

}  // namespace veldrane
