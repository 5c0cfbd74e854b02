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

}  // namespace
}  // namespace veldrane
