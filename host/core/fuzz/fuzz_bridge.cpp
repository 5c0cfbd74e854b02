// A bridge request as the platform edge hands it over, every field from the
// input: the first line is the method, the second the command (as the URL
// path decodes to), then "name: value" header lines up to an empty line, then
// the body. A header value of "KEY" stands for the run's real key, so the
// fuzzer reaches past the key check into argument parsing and the services.
// "$ROOT" anywhere stands for the scratch home folder, the only place the
// file-system scope allows; dialogs answer with a path inside it. Whatever arrives, the answer is a well-formed response
// that always names the app origin, and refusals carry no success status.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge.h"
#include "dialog.h"
#include "fs_commands.h"
#include "fs_scope.h"

namespace {

using namespace veldrane;

class FixedDialogs : public DialogService {
 public:
  explicit FixedDialogs(std::string answer) : answer_(std::move(answer)) {}
  Result<std::vector<std::string>> open(const OpenDialogOptions&) override {
    return std::vector<std::string>{answer_};
  }
  Result<std::optional<std::string>> save(const SaveDialogOptions&) override {
    return std::optional<std::string>(answer_ + "/saved.md");
  }

 private:
  std::string answer_;
};

struct World {
  std::string root;
  std::string key = generate_run_key();
  std::unique_ptr<FsScope> scope;
  std::unique_ptr<FixedDialogs> dialogs;
  std::unique_ptr<Bridge> bridge;
  std::size_t runs = 0;

  World() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "veldrane-fuzz-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    reset();
    ScopeConfig config{{{"$HOME/**"}}, {{"$HOME/.ssh/**"}}};
    scope = std::make_unique<FsScope>(config, UserFolders{root + "/home", "", "", ""});
    dialogs = std::make_unique<FixedDialogs>(root + "/home/picked");
    bridge = std::make_unique<Bridge>(key);
    register_path_commands(*bridge);
    register_fs_commands(*bridge, *scope);
    register_dialog_commands(*bridge, *dialogs, *scope);
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // A known small tree, put back now and then so writes from earlier inputs
  // do not pile up.
  void reset() {
    std::error_code ec;
    std::filesystem::remove_all(root + "/home", ec);
    std::filesystem::create_directories(root + "/home/picked/sub");
    std::filesystem::create_directories(root + "/home/.ssh");
    for (const char* name : {"/home/a.md", "/home/picked/b.md", "/home/.ssh/id"}) {
      FILE* f = std::fopen((root + name).c_str(), "w");
      std::fputs("text\n", f);
      std::fclose(f);
    }
  }
};

void expand_root(std::string& text, const std::string& home) {
  for (std::size_t at = text.find("$ROOT"); at != std::string::npos; at = text.find("$ROOT", at + home.size()))
    text.replace(at, 5, home);
}

std::string_view take_line(std::string_view& rest) {
  const auto nl = rest.find('\n');
  const auto line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (++world.runs % 5000 == 0) world.reset();

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  BridgeRequest req;
  req.from_app_page = true;
  req.method = std::string(take_line(rest));
  req.command = std::string(take_line(rest));
  while (!rest.empty()) {
    const auto line = take_line(rest);
    if (line.empty()) break;
    const auto colon = line.find(':');
    std::string name(line.substr(0, colon));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value(colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1));
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (value == "KEY") value = world.key;
    if (value == "ORIGIN") value = std::string(kAppOrigin);
    expand_root(value, world.root + "/home");
    req.headers[name] = value;
  }
  std::string body(rest);
  expand_root(body, world.root + "/home");
  req.body.assign(body.begin(), body.end());

  const HttpResponse res = world.bridge->handle(req);
  if (res.status < 100 || res.status > 599) __builtin_trap();
  const std::string* allow = res.header("Access-Control-Allow-Origin");
  if (!allow || *allow != kAppOrigin) __builtin_trap();
  // Only a POST with the right key from the app origin may succeed.
  const std::string* key = req.header(kKeyHeader);
  const std::string* origin = req.header("Origin");
  const bool trusted = req.method == "POST" && key && *key == world.key && origin &&
                       *origin == kAppOrigin;
  if (res.status >= 200 && res.status < 300 && !trusted && req.method != "OPTIONS") __builtin_trap();
  return 0;
}
