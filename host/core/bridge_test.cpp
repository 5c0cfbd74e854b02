#include "bridge.h"

#include <gtest/gtest.h>

namespace veldrane {
namespace {

BridgeRequest request(std::string command, std::string key, std::string body,
                      std::string origin = std::string(kAppOrigin)) {
  BridgeRequest r;
  r.method = "POST";
  r.command = std::move(command);
  if (!origin.empty()) r.headers["origin"] = origin;
  if (!key.empty()) r.headers["x-veldrane-key"] = key;
  r.body.assign(body.begin(), body.end());
  return r;
}

std::string text(const HttpResponse& r) { return {r.body.begin(), r.body.end()}; }

TEST(RunKey, RandomHexAndConstantTimeCompare) {
  const auto a = generate_run_key();
  const auto b = generate_run_key();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(keys_equal(a, a));
  EXPECT_FALSE(keys_equal(a, b));
  EXPECT_FALSE(keys_equal(a, a.substr(1)));
  EXPECT_FALSE(keys_equal(a, ""));
}

TEST(Bridge, RejectsMissingOrWrongKeyAndForeignOrigin) {
  const std::string key = generate_run_key();
  Bridge bridge(key);
  register_path_commands(bridge);
  const std::string args = R"({"paths":["/a","b"]})";

  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, args)).status, 200);
  EXPECT_EQ(bridge.handle(request("plugin:path|join", "", args)).status, 403);
  EXPECT_EQ(bridge.handle(request("plugin:path|join", generate_run_key(), args)).status, 403);
  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, args, "null")).status, 403);
  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, args, "")).status, 403);
  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, args, "https://example.org")).status, 403);

  auto res = bridge.handle(request("plugin:path|join", key, args));
  ASSERT_TRUE(res.header("Access-Control-Allow-Origin"));
  EXPECT_EQ(*res.header("Access-Control-Allow-Origin"), kAppOrigin);
}

TEST(Bridge, UnknownCommandAndBadArguments) {
  const std::string key = generate_run_key();
  Bridge bridge(key);
  register_path_commands(bridge);
  auto res = bridge.handle(request("plugin:fs|nope", key, "{}"));
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(text(res), "Command plugin:fs|nope not found");
  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, "{not json")).status, 400);
  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, R"({"paths":[1]})")).status, 400);
}

TEST(Bridge, CommandsNeedAGrantForTheCallingWindow) {
  const std::string key = generate_run_key();
  Bridge bridge(key);
  register_path_commands(bridge);
  // Provided but not granted.
  bridge.add_command("plugin:window|title", [](const BridgeRequest&) { return Bridge::json_response("\"x\""); });
  auto res = bridge.handle(request("plugin:window|title", key, "{}"));
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(text(res), "Command plugin:window|title not allowed by ACL");
  // Granted but asked from another window.
  auto req = request("plugin:path|join", key, R"({"paths":["a"]})");
  req.window = "other";
  req.webview = "other";
  EXPECT_EQ(text(bridge.handle(req)), "Command plugin:path|join not allowed by ACL");
  // A test build grants its own commands.
  bridge.policy().grant("plugin:window|title");
  EXPECT_EQ(bridge.handle(request("plugin:window|title", key, "{}")).status, 200);
}

TEST(CommandPolicy, GrantsOnlyTheServicesTheInterfaceUsesToMainLocally) {
  const auto policy = CommandPolicy::resolved();
  for (const char* name : {"plugin:dialog|open", "plugin:dialog|save", "plugin:fs|read_text_file",
                           "plugin:fs|read_dir", "plugin:fs|write_text_file", "plugin:fs|rename",
                           "plugin:path|join", "plugin:path|dirname"})
    EXPECT_TRUE(policy.check(name, Caller{}).ok()) << name;
  for (const char* name : {"plugin:window|title", "plugin:app|version", "plugin:event|emit",
                           "plugin:fs|remove", "plugin:dialog|message", "plugin:menu|new"})
    EXPECT_FALSE(policy.check(name, Caller{}).ok()) << name;
  EXPECT_FALSE(policy.check("plugin:fs|read_dir", Caller{"main", "main", false}).ok());
  EXPECT_FALSE(policy.check("plugin:fs|read_dir", Caller{"second", "second", true}).ok());
}

TEST(PathJoin, Cases) {
  const std::string key = generate_run_key();
  Bridge bridge(key);
  register_path_commands(bridge);
  struct Case {
    const char* args;
    const char* result;
  } cases[] = {
      {R"({"paths":["/home/u","notes","a.md"]})", R"("/home/u/notes/a.md")"},
      {R"({"paths":["/home/u/","a.md"]})", R"("/home/u/a.md")"},
      {R"({"paths":["a","/abs"]})", R"("/abs")"},
      {R"({"paths":["a","","b"]})", R"("a/b")"},
      {R"({"paths":[]})", R"("")"},
  };
  for (const auto& c : cases) {
    auto res = bridge.handle(request("plugin:path|join", key, c.args));
    EXPECT_EQ(text(res), c.result) << c.args;
  }
}

TEST(PathHelpers, Cases) {
  const std::string key = generate_run_key();
  Bridge bridge(key);
  register_path_commands(bridge);
  struct Case {
    const char* command;
    const char* args;
    int status;
    const char* result;
  } cases[] = {
      {"dirname", R"({"path":"/home/u/a.md"})", 200, R"("/home/u")"},
      {"dirname", R"({"path":"/home/u/dir/"})", 200, R"("/home/u")"},
      {"dirname", R"({"path":"/a.md"})", 200, R"("/")"},
      {"dirname", R"({"path":"/"})", 400, "path has no parent: /"},
      {"dirname", R"({"path":"a.md"})", 400, "path has no parent: a.md"},
      {"basename", R"({"path":"/home/u/a.md"})", 200, R"("a.md")"},
      {"basename", R"({"path":"/home/u/a.md","ext":".md"})", 200, R"("a")"},
      {"extname", R"({"path":"/home/u/a.tar.gz"})", 200, R"("gz")"},
      {"extname", R"({"path":"/home/u/.profile"})", 400, "path has no extension: /home/u/.profile"},
      {"is_absolute", R"({"path":"/a"})", 200, "true"},
      {"is_absolute", R"({"path":"a"})", 200, "false"},
      {"normalize", R"({"path":"/a/./b/../c//"})", 200, R"("/a/c")"},
      {"dirname", R"({})", 400, "invalid args `path` for command `dirname`"},
  };
  for (const auto& c : cases) {
    auto res = bridge.handle(request(std::string("plugin:path|") + c.command, key, c.args));
    EXPECT_EQ(res.status, c.status) << c.command << " " << c.args;
    EXPECT_EQ(text(res), c.result) << c.command << " " << c.args;
  }
}

}  // namespace
}  // namespace veldrane
