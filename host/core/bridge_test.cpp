/*
 * Drives Bridge::handle with calls built in memory and compares the status and body text it
 * answers with, so no web view or socket is needed. The request helper builds a call whose page,
 * method and origin pass, and the tests then spoil single facts to see which check refuses.
 * Because the gate's checks run in a fixed order, the refusal text shows how far a call got. The
 * policy is also asked directly, and the path commands are run through the whole gate, so their
 * results are the JSON text a page would get.
 */
#include "bridge.h"

#include <gtest/gtest.h>

#include "command_table.h"

namespace veldrane {
namespace {

// An empty key or origin leaves its header out altogether, so passing "" tests a header that is
// absent, not one with an empty value.
BridgeRequest request(std::string command, std::string key, std::string body,
                      std::string origin = std::string(kAppOrigin)) {
  BridgeRequest r;
  r.method = "POST";
  // The field defaults to false, and handle looks at it before anything else: without this line
  // every request built here would get 403 for the wrong page.
  r.from_app_page = true;
  r.command = std::move(command);
  // Header names must be stored in lower case. Call::header lowers the name it is asked for but
  // not the names in the map, so a key stored as "Origin" would not be found.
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
  // Two keys from the same process must differ, since other tests use a second generated key as
  // the wrong one.
  EXPECT_NE(a, b);
  EXPECT_TRUE(keys_equal(a, a));
  EXPECT_FALSE(keys_equal(a, b));
  // Dropping the first character gives 31 against 32: keys of different lengths must compare as
  // unequal, and so must an empty one below.
  EXPECT_FALSE(keys_equal(a, a.substr(1)));
  EXPECT_FALSE(keys_equal(a, ""));
}

TEST(Bridge, RejectsMissingOrWrongKeyAndForeignOrigin) {
  const std::string key = generate_run_key();
  Bridge bridge(key);
  register_path_commands(bridge);
  const std::string args = R"({"paths":["/a","b"]})";

  // The accepted call comes first. It shows that the command, its grant and its arguments are
  // good, so the 403s after it can only come from the key or the origin.
  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, args)).status, 200);
  EXPECT_EQ(bridge.handle(request("plugin:path|join", "", args)).status, 403);
  EXPECT_EQ(bridge.handle(request("plugin:path|join", generate_run_key(), args)).status, 403);
  // Browsers send the literal text "null" as the origin of an opaque page, such as a sandboxed
  // frame. It is compared like any other string and does not match kAppOrigin.
  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, args, "null")).status, 403);
  // With no Origin header claimed_origin gives an empty view, which is not kAppOrigin either: a
  // missing origin is refused, not let through.
  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, args, "")).status, 403);
  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, args, "https://example.org")).status, 403);

  auto res = bridge.handle(request("plugin:path|join", key, args));
  // ASSERT stops the test here when the header is missing, because the next line dereferences the
  // pointer.
  ASSERT_TRUE(res.header("Access-Control-Allow-Origin"));
  EXPECT_EQ(*res.header("Access-Control-Allow-Origin"), kAppOrigin);
}

TEST(Bridge, UnknownCommandAndBadArguments) {
  const std::string key = generate_run_key();
  Bridge bridge(key);
  register_path_commands(bridge);
  // No handler has this name, and handle tests for that before it asks the policy. The answer is
  // therefore 404, although the command has no grant either.
  auto res = bridge.handle(request("plugin:fs|nope", key, "{}"));
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(text(res), "Command plugin:fs|nope not found");
  // The two bodies fail differently, one as broken JSON and one by a wrong element type. Both must
  // end in 400, the status handle gives to refused arguments and to exceptions from a handler.
  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, "{not json")).status, 400);
  EXPECT_EQ(bridge.handle(request("plugin:path|join", key, R"({"paths":[1]})")).status, 400);
}

TEST(Bridge, CommandsNeedAGrantForTheCallingWindow) {
  const std::string key = generate_run_key();
  Bridge bridge(key);
  register_path_commands(bridge);
  // Provided but not granted.
  bridge.add_command("plugin:window|title", [](const BridgeRequest&) { return Bridge::json_response("\"x\""); });
  // The handler exists, so the lookup passes and the policy refuses. The command is also absent
  // from the command table, but that is tested after the policy and does not show yet.
  auto res = bridge.handle(request("plugin:window|title", key, "{}"));
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(text(res), "Command plugin:window|title not allowed by ACL");
  // Granted but asked from another window.
  auto req = request("plugin:path|join", key, R"({"paths":["a"]})");
  // Key and origin stay right; handle copies these two names into the Caller that the policy
  // judges, so the missing grant for this window is what refuses the call.
  req.window = "other";
  req.webview = "other";
  EXPECT_EQ(text(bridge.handle(req)), "Command plugin:path|join not allowed by ACL");
  // A test build grants its own commands, the table's test-build ones.
  bridge.add_command("automation|transport", [](const BridgeRequest&) { return Bridge::json_response("null"); });
  EXPECT_EQ(bridge.handle(request("automation|transport", key, "{}")).status, 403);
  // policy() returns a reference to the bridge's own policy, so the grant counts from the next
  // call on: the same request goes from 403 to 200.
  bridge.policy().grant_test_build();
  EXPECT_EQ(bridge.handle(request("automation|transport", key, "{}")).status, 200);
  // Served and granted, but in no table either half was built against.
  bridge.policy().grant("plugin:window|title");
  // The same call was refused with 403 above. With the grant it gets one check further and stops
  // at the command table, which answers 404 with a different text from an unknown command's.
  res = bridge.handle(request("plugin:window|title", key, "{}"));
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(text(res), "Command plugin:window|title not in the command table");
}

// Every transport goes through the same gate: a call by message or socket
// is refused for a wrong key or origin or a page not the app's, as a request
// is, though no header carries them.
TEST(Bridge, OneGateForEveryTransport) {
  const std::string key = generate_run_key();
  Bridge bridge(key);
  register_path_commands(bridge);
  const std::string args = R"({"paths":["/a","b"]})";
  // Puts the key and origin in the fields and sets no header, which is how the message and socket
  // ways supply them. The method keeps its default, POST.
  const auto call = [&](Transport transport, std::string shown, std::string origin, bool app_page) {
    Call c;
    c.transport = transport;
    c.command = "plugin:path|join";
    c.key = std::move(shown);
    c.origin = std::move(origin);
    c.from_app_page = app_page;
    c.body.assign(args.begin(), args.end());
    return bridge.handle(c);
  };
  const std::string app(kAppOrigin);
  for (const Transport t : {Transport::Message, Transport::Socket}) {
    // Each refused row spoils one of the three facts and keeps the other two right, so the text
    // names the check that caught it. The first row is the control: "/a" and "b" join to "/a/b",
    // quoted because the answer is JSON.
    struct Case {
      std::string key, origin;
      bool app_page;
      int status;
      const char* text;
    } cases[] = {
        {key, app, true, 200, R"("/a/b")"},
        {key, app, false, 403, "request refused: not the app page"},
        {"", app, true, 403, "request refused: missing or wrong key"},
        {generate_run_key(), app, true, 403, "request refused: missing or wrong key"},
        {key, "http://127.0.0.1:3008", true, 403, "request refused: wrong origin"},
        {key, "", true, 403, "request refused: wrong origin"},
    };
    for (const auto& c : cases) {
      const auto res = call(t, c.key, c.origin, c.app_page);
      // Transport is an enum class and has no stream output of its own, hence the cast; a failure
      // prints 1 for Message and 2 for Socket.
      EXPECT_EQ(res.status, c.status) << static_cast<int>(t) << " " << c.text;
      EXPECT_EQ(text(res), c.text) << static_cast<int>(t);
    }
  }
  // A request's facts are its headers: the fields are not read for it.
  EXPECT_EQ(call(Transport::Request, key, app, true).status, 403);
  // Here the headers do carry the right key and origin, so the page check alone can be what
  // refuses.
  auto req = request("plugin:path|join", key, args);
  req.from_app_page = false;
  EXPECT_EQ(text(bridge.handle(req)), "request refused: not the app page");
}

// The arguments are checked against the command table before any handler
// runs, with the message the handlers give.
TEST(Bridge, ArgumentsHaveTheTablesShape) {
  const std::string key = generate_run_key();
  Bridge bridge(key);
  // Counts handler runs. A 400 could also come from a handler that throws, so the status alone
  // would not prove that the arguments were refused beforehand.
  int ran = 0;
  // Serving every entry of the table with a stub means no row below can fail for want of a
  // handler, and a good row gets a plain "null".
  for (const auto& entry : command_table()) {
    bridge.add_command(std::string(entry.name), [&ran](const BridgeRequest&) {
      ++ran;
      return Bridge::json_response("null");
    });
  }
  // The policy is asked before the arguments are looked at, so a command without a grant would
  // answer 403 and its shape would never be tested.
  bridge.policy().grant_test_build();
  // The rows pin some finer points. An empty body counts as no arguments: it passes for
  // `drop|files` and is refused for `stat`, which needs `path`. A null is accepted for the
  // optional `ext` but not for `newPath`. The message drops a "plugin:path|" style prefix, while
  // `drop|read` is named whole.
  struct Case {
    const char* command;
    const char* args;
    const char* refusal;  // empty: passes to the handler
  } cases[] = {
      {"plugin:path|join", R"({"paths":["a"]})", ""},
      {"plugin:path|join", R"({"paths":"a"})", "invalid args `paths` for command `join`"},
      {"plugin:path|join", R"({"paths":["a",1]})", "invalid args `paths` for command `join`"},
      {"plugin:path|join", R"([1])", "invalid arguments: expected a JSON object"},
      {"plugin:fs|stat", R"({})", "invalid args `path` for command `stat`"},
      {"plugin:fs|stat", "", "invalid args `path` for command `stat`"},
      {"plugin:fs|rename", R"({"oldPath":"/a","newPath":null})", "invalid args `newPath` for command `rename`"},
      {"plugin:path|basename", R"({"path":"/a.md","ext":null})", ""},
      {"plugin:path|basename", R"({"path":"/a.md","ext":3})", "invalid args `ext` for command `basename`"},
      {"plugin:dialog|open", R"({})", ""},
      {"plugin:dialog|open", R"({"options":{"multiple":true}})", ""},
      {"plugin:dialog|open", R"({"options":"x"})", "invalid args `options` for command `open`"},
      {"drop|read", R"({"serial":1,"index":-1})", ""},
      {"drop|read", R"({"serial":1})", "invalid args `index` for command `drop|read`"},
      {"drop|files", "", ""},
  };
  for (const auto& c : cases) {
    const int before = ran;
    const auto res = bridge.handle(request(c.command, key, c.args));
    // The first character of an empty string is its terminating zero, so this is false for the
    // rows that must reach the handler.
    if (c.refusal[0]) {
      EXPECT_EQ(res.status, 400) << c.command << " " << c.args;
      EXPECT_EQ(text(res), c.refusal) << c.command << " " << c.args;
      EXPECT_EQ(ran, before) << c.command << " " << c.args;
    } else {
      EXPECT_EQ(res.status, 200) << c.command << " " << c.args << ": " << text(res);
      EXPECT_EQ(ran, before + 1) << c.command << " " << c.args;
    }
  }
  // A body of bytes names its arguments in headers.
  auto write = request("plugin:fs|write_text_file", key, "bytes");
  // The body "bytes" is not JSON, yet the complaint is about `path`: for this command the body is
  // the file's contents and is not parsed for arguments.
  EXPECT_EQ(text(bridge.handle(write)), "invalid args `path` for command `write_text_file`");
  // The value is percent-encoded, "%2Fa.md" for "/a.md". The stub never decodes it, so this shows
  // that the header satisfies the check, not how the path is read.
  write.headers["path"] = "%2Fa.md";
  EXPECT_EQ(bridge.handle(write).status, 200);
}

TEST(CommandPolicy, GrantsOnlyTheServicesTheInterfaceUsesToMainLocally) {
  // Asked without a bridge, so only grants matter here: no handler or table entry is needed for a
  // name to be allowed or refused.
  const auto policy = CommandPolicy::resolved();
  for (const char* name : {"plugin:dialog|open", "plugin:dialog|save", "plugin:fs|read_text_file",
                           "plugin:fs|read_dir", "plugin:fs|write_text_file", "plugin:fs|rename",
                           "plugin:path|join", "plugin:path|dirname"})
    EXPECT_TRUE(policy.check(name, Caller{}).ok()) << name;
  for (const char* name : {"plugin:window|title", "plugin:app|version", "plugin:event|emit",
                           "plugin:fs|remove", "plugin:dialog|message", "plugin:menu|new", "automation|log"})
    EXPECT_FALSE(policy.check(name, Caller{}).ok()) << name;
  // The third field says whether the caller is local. handle always passes true, having checked
  // the origin first, so a caller that is not local can only be tested by asking the policy
  // directly.
  EXPECT_FALSE(policy.check("plugin:fs|read_dir", Caller{"main", "main", false}).ok());
  EXPECT_FALSE(policy.check("plugin:fs|read_dir", Caller{"second", "second", true}).ok());
}

TEST(PathJoin, Cases) {
  const std::string key = generate_run_key();
  Bridge bridge(key);
  register_path_commands(bridge);
  // Results are JSON text, quotes included. A part ending in a slash does not double it, an
  // absolute part discards what came before ("a", "/abs" gives "/abs"), an empty part is skipped,
  // and an empty list gives an empty string rather than an error.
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
  // A 200 carries JSON and a 400 the plain message. A trailing slash is ignored by `dirname`, so
  // "/home/u/dir/" gives "/home/u", while "/" and a bare "a.md" have no parent and fail. `extname`
  // takes what follows the last dot, but the leading dot of ".profile" does not count. `normalize`
  // drops "." and lets ".." remove "b", so "/a/./b/../c//" becomes "/a/c".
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
