// The atomic save under hostile conditions: a saving process killed at
// random moments, temporaries left behind, a full disk, a read-only or
// unwritable folder, and the owner, group, mode and links of the file saved.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "fs_commands.h"
#include "test_support.h"

namespace veldrane {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::string> temporaries_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const auto name = e.path().filename().string();
    if (name.rfind(kTempPrefix, 0) == 0) out.push_back(name);
  }
  return out;
}

// 20 MB that differ all through, so a file made of parts of both, or cut
// short, never equals either.
std::vector<std::uint8_t> content(char seed) {
  std::vector<std::uint8_t> out(20 * 1024 * 1024);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(seed + i % 251);
  return out;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::vector<std::uint8_t> out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = read(fd, out.data() + got, out.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
  }
  close(fd);
  return out;
}

TEST(AtomicSave, AProcessKilledWhileSavingLeavesTheOldOrTheNewContentAndItsTemporaryIsSweptLater) {
  TempDir dir;
  const std::string path = dir / "big.md";
  const auto a = content('a');
  const auto b = content('b');
  ASSERT_TRUE(atomic_write(path, a).ok());

  // Kill moments spread over about two saves' length, so they fall before,
  // inside and after writes, fsyncs and renames.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(atomic_write(path, b).ok());
  ASSERT_TRUE(atomic_write(path, a).ok());
  const auto save_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count() / 2;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> moment(0, 2 * save_us);

  int killed_mid_save = 0;
  for (int round = 0; round < 100; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (unsigned n = 0;; ++n) (void)atomic_write(path, n % 2 ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto now = read_bytes(path);
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes, neither version";
    // Each save first sweeps what the killed one before it left.
    const auto left = temporaries_in(dir.path());
    ASSERT_LE(left.size(), 1u) << "round " << round;
    killed_mid_save += static_cast<int>(left.size());
  }
  std::printf("killed mid-save in %d of 100 rounds (one save: %ld us)\n", killed_mid_save, static_cast<long>(save_us));
  EXPECT_GT(killed_mid_save, 0) << "no kill landed inside a save";

  ASSERT_TRUE(atomic_write(path, b).ok());
  EXPECT_EQ(read_bytes(path), b);
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

TEST(AtomicSave, OnlyOurOwnStaleTemporariesAreSwept) {
  TempDir dir;
  write_text(dir / "a.md", "old");
  const std::string stale = std::string(kTempPrefix) + "0123456789ab";
  const std::string busy = std::string(kTempPrefix) + "aaaaaaaaaaaa";
  const std::string others[] = {
      std::string(kTempPrefix) + "0123456789AB",   // not our hex
      std::string(kTempPrefix) + "0123456789a",    // too short
      std::string(kTempPrefix) + "0123456789abc",  // too long
      ".veldrane-other-0123456789ab",
      "notes.md",
  };
  write_text(dir / stale, "left by a killed save");
  write_text(dir / busy, "a save in another process, still writing");
  for (const auto& name : others) write_text(dir / name, "not ours");
  // A link of our pattern is not followed, nor removed.
  const std::string link = std::string(kTempPrefix) + "bbbbbbbbbbbb";
  fs::create_symlink(dir / "notes.md", dir / link);

  // The save in progress holds its lock through its own open file.
  const int held = open((dir / busy).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  ASSERT_TRUE(atomic_write(dir / "a.md", bytes("new")).ok());
  EXPECT_EQ(read_text(dir / "a.md"), "new");
  EXPECT_FALSE(fs::exists(dir / stale));
  EXPECT_EQ(read_text(dir / busy), "a save in another process, still writing");
  for (const auto& name : others) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_symlink(dir / link));

  // Once that save is gone, its leftover is stale too.
  close(held);
  ASSERT_TRUE(atomic_write(dir / "a.md", bytes("newer")).ok());
  EXPECT_FALSE(fs::exists(dir / busy));
}

TEST(AtomicSave, KeepsOwnerGroupAndModeWritesThroughALinkAndBreaksAHardLink) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  TempDir dir;
  const std::string path = dir / "a.md";
  write_text(path, "old");
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(atomic_write(path, bytes("new")).ok());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_text(path), "new");

  // The bridge resolves a link to its target before writing; the link stays.
  fs::create_symlink(path, dir / "link.md");
  ASSERT_TRUE(atomic_write(fs::canonical(dir / "link.md"), bytes("through the link")).ok());
  EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
  EXPECT_EQ(read_text(dir / "link.md"), "through the link");

  // A hard link is broken on purpose: the saved name gets the new content as
  // a new file, the other name keeps the old one. Writing in place would
  // keep the link but could leave a half-written file behind.
  write_text(dir / "shared.md", "shared old");
  fs::create_hard_link(dir / "shared.md", dir / "other-name.md");
  ASSERT_TRUE(atomic_write(dir / "shared.md", bytes("shared new")).ok());
  EXPECT_EQ(read_text(dir / "shared.md"), "shared new");
  EXPECT_EQ(read_text(dir / "other-name.md"), "shared old");
  EXPECT_EQ(fs::hard_link_count(dir / "shared.md"), 1u);
}

// A small file system of its own: 1 MiB of tmpfs. Mounting needs root.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): needs root";
    mounted = true;
  }
  void TearDown() override {
    if (mounted) umount2(dir.path().c_str(), MNT_DETACH);
  }
  TempDir dir;
  bool mounted = false;
};

TEST_F(SmallDisk, AFullDiskOrAReadOnlyFolderLeavesTheOriginalAndNoTemporary) {
  const std::string path = dir / "a.md";
  write_text(path, std::string(300 * 1024, 'o'));
  auto result = atomic_write(path, std::vector<std::uint8_t>(900 * 1024, 'n'));
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("No space left on device"), std::string::npos) << result.error().message;
  EXPECT_EQ(read_text(path), std::string(300 * 1024, 'o'));
  EXPECT_TRUE(temporaries_in(dir.path()).empty());

  ASSERT_EQ(mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m"), 0)
      << std::strerror(errno);
  result = atomic_write(path, bytes("small"));
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("Read-only file system"), std::string::npos) << result.error().message;
  EXPECT_EQ(read_text(path), std::string(300 * 1024, 'o'));
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

TEST(AtomicSave, AFolderTheUserMayNotWriteIsRefusedAndLeftAsItWas) {
  // Root passes every permission bit, so the save runs in a child process
  // that has given up root for "nobody".
  TempDir dir;
  const std::string path = dir / "a.md";
  write_text(path, "old");
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);  // the file itself is writable; its folder is not
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    auto result = atomic_write(path, bytes("new"));
    _exit(!result.ok() && result.error().message.find("Permission denied") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot change to user nobody here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with permission denied";
  EXPECT_EQ(read_text(path), "old");
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

}  // namespace
}  // namespace veldrane
