// Turns the interface's static export into the data the host links: one blob
// of Brotli-compressed files (identical contents stored once) and a generated
// C++ source with the key index, a collision-free slot table and the script
// hashes. The blob is pulled in with .incbin, because a multi-megabyte C
// array makes the compiler slow and memory-hungry.
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asset_hash.h"
#include "script_extract.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path input;
  fs::path blob;
  fs::path source;
  fs::path assembly;
  std::string function = "embedded_bundle";
  std::vector<std::string> exclude;  // top-level folders left out
  int quality = 11;
};

struct FileEntry {
  std::string key;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string compress(const std::string& data, int quality) {
  std::size_t out_size = BrotliEncoderMaxCompressedSize(data.size());
  if (out_size == 0) out_size = data.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

std::string sha256_source(const std::string& bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Depth-first walk with each folder's entries in name order, so builds of the
// same export are byte-identical.
void walk(const fs::path& root, const fs::path& dir, const Options& opt,
          std::vector<fs::path>& files) {
  std::vector<fs::directory_entry> entries;
  for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& e : entries) {
    const auto rel = fs::relative(e.path(), root).generic_string();
    if (dir == root &&
        std::find(opt.exclude.begin(), opt.exclude.end(), rel) != opt.exclude.end())
      continue;
    if (e.is_directory()) {
      walk(root, e.path(), opt, files);
    } else if (e.is_regular_file()) {
      files.push_back(e.path());
    }
  }
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int run(const Options& opt) {
  std::vector<fs::path> files;
  walk(opt.input, opt.input, opt, files);

  std::string blob;
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> by_content;
  std::vector<FileEntry> entries;
  std::vector<std::string> global_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes;

  for (const auto& path : files) {
    const std::string key = "/" + fs::relative(path, opt.input).generic_string();
    const std::string bytes = read_file(path);
    FileEntry entry{key};
    auto found = by_content.find(bytes);
    if (found != by_content.end()) {
      entry.offset = found->second.first;
      entry.size = found->second.second;
    } else {
      const std::string packed = compress(bytes, opt.quality);
      while (blob.size() % 4) blob += '\0';
      entry.offset = static_cast<std::uint32_t>(blob.size());
      entry.size = static_cast<std::uint32_t>(packed.size());
      blob += packed;
      by_content.emplace(bytes, std::make_pair(entry.offset, entry.size));
    }
    entries.push_back(entry);
    if (ends_with(key, ".js")) global_hashes.push_back(sha256_source(bytes));
    if (ends_with(key, ".html")) {
      std::vector<std::string> hashes;
      for (const auto& script : veldrane::inline_scripts(bytes))
        hashes.push_back(sha256_source(script));
      page_hashes.emplace_back(key, std::move(hashes));
    }
  }

  // A seed for which every key lands in its own slot.
  std::size_t slot_count = 1;
  while (slot_count < entries.size() * 2) slot_count <<= 1;
  std::uint64_t seed = 0;
  std::vector<std::int32_t> slots;
  for (;; ++seed) {
    slots.assign(slot_count, -1);
    bool clash = false;
    for (std::size_t i = 0; i < entries.size() && !clash; ++i) {
      const auto s = veldrane::asset_key_hash(entries[i].key, seed) & (slot_count - 1);
      if (slots[s] >= 0) clash = true;
      else slots[s] = static_cast<std::int32_t>(i);
    }
    if (!clash) break;
    if (seed > 1000000) {
      slot_count <<= 1;
      seed = 0;
    }
  }

  {
    std::ofstream out(opt.blob, std::ios::binary);
    out.write(blob.data(), static_cast<std::streamsize>(blob.size()));
  }

  const std::string sym = "veldrane_blob_" + opt.function;
  {
    std::ofstream as(opt.assembly);
    as << "  .section .rodata." << sym << ",\"a\"\n"
       << "  .balign 16\n  .global " << sym << "\n" << sym << ":\n"
       << "  .incbin " << c_string(fs::absolute(opt.blob).string()) << "\n"
       << "  .global " << sym << "_end\n" << sym << "_end:\n"
       << "  .byte 0\n"
       << "  .section .note.GNU-stack,\"\",@progbits\n";
  }

  std::ofstream src(opt.source);
  src << "// Generated by the bundler from " << opt.input.filename().string()
      << "; do not edit.\n#include \"assets.h\"\n\n"
      << "extern \"C\" const std::uint8_t " << sym << "[];\n"
      << "extern \"C\" const std::uint8_t " << sym << "_end[];\n\n"
      << "namespace veldrane {\nnamespace {\n";
  src << "const AssetEntry kEntries[] = {\n";
  for (const auto& e : entries)
    src << "  {" << c_string(e.key) << ", " << e.offset << "u, " << e.size << "u},\n";
  if (entries.empty()) src << "  {\"\", 0u, 0u},\n";
  src << "};\nconst std::int32_t kSlots[] = {";
  for (std::size_t i = 0; i < slots.size(); ++i) src << (i ? ", " : "") << slots[i];
  src << "};\nconst ScriptHash kGlobal[] = {\n";
  for (const auto& h : global_hashes)
    src << "  {ScriptHash::Kind::Script, " << c_string(h) << "},\n";
  src << "  {ScriptHash::Kind::Script, nullptr},\n};\n";
  for (std::size_t p = 0; p < page_hashes.size(); ++p) {
    src << "const ScriptHash kPage" << p << "[] = {\n";
    for (const auto& h : page_hashes[p].second)
      src << "  {ScriptHash::Kind::Script, " << c_string(h) << "},\n";
    src << "  {ScriptHash::Kind::Script, nullptr},\n};\n";
  }
  src << "const PageHashes kPages[] = {\n";
  for (std::size_t p = 0; p < page_hashes.size(); ++p)
    src << "  {" << c_string(page_hashes[p].first) << ", kPage" << p << ", "
        << page_hashes[p].second.size() << "},\n";
  if (page_hashes.empty()) src << "  {\"\", nullptr, 0},\n";
  src << "};\n}  // namespace\n\n"
      << "const BundleData& " << opt.function << "() {\n"
      << "  static const BundleData data{" << sym << ", static_cast<std::size_t>(" << sym
      << "_end - " << sym << "), kEntries, " << entries.size() << ", kSlots, " << slots.size()
      << ", " << seed << "ull, kGlobal, " << global_hashes.size() << ", kPages, "
      << page_hashes.size() << "};\n  return data;\n}\n\n}  // namespace veldrane\n";
  std::cerr << "bundled " << entries.size() << " files (" << by_content.size()
            << " distinct) into " << blob.size() << " bytes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value for " + a);
      return argv[++i];
    };
    if (a == "--input") opt.input = next();
    else if (a == "--blob") opt.blob = next();
    else if (a == "--source") opt.source = next();
    else if (a == "--assembly") opt.assembly = next();
    else if (a == "--function") opt.function = next();
    else if (a == "--exclude") opt.exclude.push_back(next());
    else if (a == "--quality") opt.quality = std::stoi(next());
    else {
      std::cerr << "unknown argument " << a << "\n";
      return 2;
    }
  }
  if (opt.input.empty() || opt.blob.empty() || opt.source.empty() || opt.assembly.empty()) {
    std::cerr << "usage: veldrane-bundler --input DIR --blob FILE --source FILE --assembly FILE "
                 "[--function NAME] [--exclude TOPDIR]... [--quality N]\n";
    return 2;
  }
  if (!fs::is_directory(opt.input)) {
    std::cerr << "input folder " << opt.input << " does not exist\n";
    return 1;
  }
  try {
    return run(opt);
  } catch (const std::exception& e) {
    std::cerr << "bundler: " << e.what() << "\n";
    return 1;
  }
}
