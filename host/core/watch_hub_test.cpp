/*
 * Feeds changes to a WatchHub by hand, as a monitor would, and checks which batches come out. Most
 * tests pass their own time points to record() and take_ready(), so the burst timing is exact and
 * needs no sleeping. The standing question is tested with real threads and the real clock, because
 * next() reads the time itself. The last test goes through the Bridge to cover the JSON arguments
 * and the refusals.
 */
#include "watch_hub.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "bridge.h"
#include "fs_scope.h"
#include "test_support.h"

namespace veldrane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::TempDir;
using testing::write_text;
using Kind = WatchKind;

class WatchHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"notes/a.md", "notes/sub/b.md", "other/c.md", "loose.md", "home/x.md"})
      write_text(root / f, "x");
    // Only notes and loose.md are granted; other exists on disk but stays outside the scope until
    // a test allows it.
    scope.allow_folder(root / "notes", true);
    scope.allow_file(root / "loose.md");
  }
  std::string notes() const { return root / "notes"; }
  TempDir root;
  FsScope scope{configured_scope(), UserFolders{root / "home", "", "", ""}};
  // The origin for made-up times; tests add offsets to it instead of waiting.
  WatchHub::Clock::time_point t0 = WatchHub::Clock::now();
};

TEST_F(WatchHubTest, WatchesOnlyWhatTheScopeAllowsAndWhatIsThere) {
  WatchHub hub(scope);
  WatchTargets applied;
  // set_targets() calls this on its own thread before it returns, so applied can be read right
  // after without a lock.
  hub.on_targets([&](const WatchTargets& t) { applied = t; });
  const WatchTargets kept = hub.set_targets({
      {notes(), root / "notes/./sub/..", root / "other", "/", "relative", root / "notes/a.md", root / "gone"},
      {root / "loose.md", root / "other/c.md", root / "notes", root / "home/.ssh/id"},
  });
  // Cleaned of "." and "..", once; a file given as a folder and a folder as a
  // file are not watched; nothing outside the scope, whatever the page asks.
  const WatchTargets expected{{notes()}, {root / "loose.md"}};
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(applied, expected);
  EXPECT_EQ(hub.targets(), expected);

  // A folder the user picks later can be watched from then on.
  scope.allow_folder(root / "other", true);
  // The hub asks the scope anew on each set_targets() call, and the new list replaces the old one,
  // so notes is no longer watched.
  EXPECT_EQ(hub.set_targets({{root / "other"}, {}}).folders, std::vector<std::string>{root / "other"});
}

TEST_F(WatchHubTest, KeepsChangesToWatchedPathsOnly) {
  WatchHub hub(scope);
  hub.set_targets({{notes()}, {root / "loose.md"}});
  // The first four are kept, the folder itself included. "notes-other" begins with the same
  // letters as "notes" but has no slash after them, so it is not inside; the rest are hidden
  // entries or below node_modules. The files need not exist, as record() compares paths only.
  for (const std::string& path : {notes() + "/a.md", notes() + "/sub/b.md", root / "loose.md", notes(),
                                 root / "other/c.md", root / "notes-other/x.md", notes() + "/.git/index",
                                 notes() + "/.a.md.swp", notes() + "/node_modules/p/readme.md"})
    hub.record(path, Kind::Changed, t0);
  const WatchBatch batch = hub.take_ready(t0 + 1s);
  std::vector<std::string> paths;
  for (const auto& e : batch.events) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{notes() + "/a.md", notes() + "/sub/b.md", root / "loose.md", notes()}));
}

TEST_F(WatchHubTest, FoldsEachPathsChangesIntoWhatThePageNeedsToKnow) {
  struct Case {
    std::vector<Kind> seen;
    // Empty when the changes cancel out and the page is told nothing.
    std::optional<Kind> told;
  };
  // Kinds are merged pair by pair. Removed, Added, Removed first becomes Changed and then Removed;
  // Added, Removed, Added drops the entry and starts a new one as Added.
  const std::vector<Case> cases = {
      {{Kind::Changed, Kind::Changed, Kind::Changed}, Kind::Changed},
      {{Kind::Added, Kind::Changed}, Kind::Added},
      {{Kind::Added, Kind::Removed}, std::nullopt},  // a temporary file
      {{Kind::Changed, Kind::Removed}, Kind::Removed},
      {{Kind::Removed, Kind::Added}, Kind::Changed},  // replaced by a rename over it
      {{Kind::Removed, Kind::Added, Kind::Removed}, Kind::Removed},
      {{Kind::Added, Kind::Removed, Kind::Added}, Kind::Added},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    WatchHub hub(scope);
    hub.set_targets({{notes()}, {}});
    // The neighbours show that folding a.md leaves other entries alone. When a.md cancels out,
    // last.md is recorded into the place it gave up, so the index and the pending list must still
    // agree.
    hub.record(notes() + "/first.md", Kind::Changed, t0);
    for (Kind kind : cases[i].seen) hub.record(notes() + "/a.md", kind, t0);
    hub.record(notes() + "/last.md", Kind::Changed, t0);
    const WatchBatch batch = hub.take_ready(t0 + 1s);
    std::vector<WatchEvent> expected{{notes() + "/first.md", Kind::Changed}};
    if (cases[i].told) expected.push_back({notes() + "/a.md", *cases[i].told});
    expected.push_back({notes() + "/last.md", Kind::Changed});
    // Order aside (a path that went away leaves its slot to another).
    auto sorted = [](std::vector<WatchEvent> v) {
      // Each path occurs at most once in a batch, so ordering by path alone is enough.
      std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
      return v;
    };
    EXPECT_EQ(sorted(batch.events), sorted(expected)) << "case " << i;
  }
}

TEST_F(WatchHubTest, AnswersABurstOnceItGoesQuietOrHasLastedTooLong) {
  WatchHub hub(scope, {.quiet = 200ms, .longest = 1000ms});
  hub.set_targets({{notes()}, {}});
  hub.record(notes() + "/a.md", Kind::Changed, t0);
  hub.record(notes() + "/sub/b.md", Kind::Changed, t0 + 150ms);
  EXPECT_TRUE(hub.take_ready(t0 + 300ms).empty());  // 150 ms since the last
  // Exactly 200 ms after the last change: the quiet limit is reached, not merely passed, and that
  // is enough.
  EXPECT_EQ(hub.take_ready(t0 + 350ms).events.size(), 2u);
  EXPECT_TRUE(hub.take_ready(t0 + 2s).empty());  // taken

  // Changes that never stop still come out, a second after they began.
  for (int ms = 0; ms <= 1000; ms += 100) hub.record(notes() + "/a.md", Kind::Changed, t0 + 3s + ms * 1ms);
  // The last change came at this very moment, so quiet has not been met; the batch is ready
  // because the burst began 1000 ms ago. Taking the earlier batch left nothing pending, so the
  // start was counted afresh from t0 + 3s. The eleven reports fold into one event.
  EXPECT_EQ(hub.take_ready(t0 + 3s + 1000ms).events.size(), 1u);
}

TEST_F(WatchHubTest, ThousandsOfChangesBecomeOneAnswerAndPastTheLimitALookAfresh) {
  WatchHub hub(scope, {.most_paths = 5000});
  hub.set_targets({{notes()}, {}});
  // The limit is tested before a new path is added, so exactly 5000 paths still fit.
  for (int i = 0; i < 5000; ++i) hub.record(notes() + "/gen/f" + std::to_string(i) + ".md", Kind::Added, t0);
  WatchBatch batch = hub.take_ready(t0 + 1s);
  EXPECT_EQ(batch.events.size(), 5000u);
  EXPECT_FALSE(batch.overflow);

  // The 5001st path finds the list full, which clears all the pending events and leaves only the
  // overflow mark.
  for (int i = 0; i < 5001; ++i) hub.record(notes() + "/gen/f" + std::to_string(i) + ".md", Kind::Removed, t0 + 2s);
  batch = hub.take_ready(t0 + 3s);
  EXPECT_TRUE(batch.overflow);
  EXPECT_TRUE(batch.events.empty());
  EXPECT_EQ(json::parse(watch_batch_json(batch)), json::parse(R"({"events":[],"overflow":true})"));
}

TEST_F(WatchHubTest, TheStandingQuestionWaitsForABurstAndANewerOneEndsIt) {
  WatchHub hub(scope, {.quiet = 50ms});
  hub.set_targets({{notes()}, {}});
  // Nothing happens: an empty answer at the time limit.
  EXPECT_TRUE(hub.next(30ms).empty());

  auto asked = std::async(std::launch::async, [&] { return hub.next(5s); });
  // Lets the question start waiting, so that record() has to wake it. Were the change recorded
  // first, next() would find it pending and give the same answer.
  std::this_thread::sleep_for(20ms);
  hub.record(notes() + "/a.md", Kind::Changed);
  const WatchBatch batch = asked.get();
  ASSERT_EQ(batch.events.size(), 1u);
  EXPECT_EQ(batch.events[0].path, notes() + "/a.md");

  // A reloaded page asks again while the old question still waits: the old
  // one ends at once, and the change goes to the newer one only.
  auto older = std::async(std::launch::async, [&] { return hub.next(5s); });
  // Here the order matters: the question that asks last wins, so older must have taken its number
  // before newer starts.
  std::this_thread::sleep_for(20ms);
  auto newer = std::async(std::launch::async, [&] { return hub.next(5s); });
  // Two seconds is well short of older's own five, so being ready by then means newer ended it.
  // That also proves newer has asked, so the change recorded below can go to it.
  EXPECT_EQ(older.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(older.get().empty());
  hub.record(notes() + "/sub/b.md", Kind::Removed);
  EXPECT_EQ(newer.get().events.size(), 1u);

  auto last = std::async(std::launch::async, [&] { return hub.next(5s); });
  // Works whether or not the question is waiting yet, because the stopped state stays set and
  // next() tests it before it waits.
  hub.stop();
  EXPECT_EQ(last.wait_for(2s), std::future_status::ready);
}

TEST_F(WatchHubTest, TheBridgeCommandsCheckTheirCallerAndArguments) {
  Bridge bridge("key");
  WatchHub hub(scope, {.quiet = 10ms});
  hub.register_commands(bridge);
  const json asked = {{"folders", {notes(), root / "other"}}, {"files", {root / "other/c.md"}}};
  HttpResponse res = bridge.handle(testing::request("key", "watch|set", asked.dump()));
  ASSERT_EQ(res.status, 200) << testing::text(res);
  // Paths outside the scope are left out of the answer rather than failing the request.
  EXPECT_EQ(json::parse(testing::text(res)), (json{{"folders", {notes()}}, {"files", json::array()}}));

  EXPECT_EQ(bridge.handle(testing::request("wrong", "watch|set", asked.dump())).status, 403);
  // The key is right this time; the request is refused only because it does not come from the app
  // page.
  BridgeRequest framed = testing::request("key", "watch|next", "{}");
  framed.from_app_page = false;
  EXPECT_EQ(bridge.handle(framed).status, 403);
  // A string where a list belongs is rejected before the targets are touched, so notes is still
  // watched for the change recorded next.
  EXPECT_EQ(bridge.handle(testing::request("key", "watch|set", R"({"folders":"/"})")).status, 400);

  hub.record(notes() + "/a.md", Kind::Added);
  // With a change already pending, the answer comes once the 10 ms of quiet are over, not after
  // the command's full wait.
  res = bridge.handle(testing::request("key", "watch|next", "{}"));
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(json::parse(testing::text(res))["events"],
            json::parse(R"([{"path":")" + notes() + R"(/a.md","kind":"added"}])"));
}

}  // namespace
}  // namespace veldrane
