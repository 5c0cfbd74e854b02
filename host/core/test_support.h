/*
 * Gives a test its own directory, whole-file reads and writes, and a request that carries the app
 * page's marks, so that a test can spoil one of them and expect a refusal.
 */
#pragma once
// Helpers shared by the core's tests: a temporary folder tree on disk and
// bridge requests as the edge would build them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge.h"

namespace veldrane::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "veldrane-test-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so it needs the string's own writable
    // buffer.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // Joins text without normalising, so "docs/./sub/../a.md" reaches the code under test as
  // written.
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream closes at the end of this statement, so the text can be read back as soon
  // as the function returns.
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline BridgeRequest request(const std::string& key, std::string command, std::string body) {
  BridgeRequest r;
  r.method = "POST";
  r.from_app_page = true;
  r.command = std::move(command);
  r.headers["origin"] = std::string(kAppOrigin);
  r.headers["x-veldrane-key"] = key;
  r.body.assign(body.begin(), body.end());
  return r;
}

inline std::string text(const HttpResponse& r) { return {r.body.begin(), r.body.end()}; }

}  // namespace veldrane::testing
