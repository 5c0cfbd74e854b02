// Start-up of the desktop host. The configuration is compiled in; the shipped
// executable takes the files and folders to open as its arguments (paths or
// file:// addresses, as a file manager's "Open With" passes them) and reads
// no environment of its own but the user's folders.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app_context.h"
#include "compat.h"
#include "host_app.h"

namespace {

struct ContextJob {
  veldrane::Result<std::shared_ptr<const veldrane::AppContext>> result{
      veldrane::Error{"not built"}};
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->result = veldrane::build_app_context(veldrane::app_config(), veldrane::embedded_bundle());
  return nullptr;
}

// Only the automation build reads its command line: `--automation` for
// WebDriver, and `--dialog=ANSWER` once per dialog the test expects, in order
// ("cancel", an absolute path, or a JSON list of paths); `--key-file=PATH`
// hands the run's key to a test that attacks the bridge with it (page scripts
// cannot read it); `--without-channel-socket` leaves the quick channel's
// socket out, as where it cannot be made. Every other argument, and every
// argument after "--", names a file or folder to open.
std::string target_path(const char* arg) {
  if (std::strncmp(arg, "file://", 7) != 0) return arg;
  const veldrane::gtk::GChars path(g_filename_from_uri(arg, nullptr, nullptr));
  return path ? path.get() : arg;
}

veldrane::Result<veldrane::gtk::HostOptions> parse_options(int argc, char** argv) {
  veldrane::gtk::HostOptions options;
  bool only_targets = false;
#ifdef VELDRANE_AUTOMATION
  constexpr std::string_view kDialog = "--dialog=";
  constexpr std::string_view kKeyFile = "--key-file=";
#endif
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (only_targets) {
      options.open_paths.push_back(target_path(argv[i]));
      continue;
    }
    if (arg == "--") {
      only_targets = true;
      continue;
    }
#ifdef VELDRANE_AUTOMATION
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--report-paint") {
      options.report_paint = true;
    } else if (arg == "--without-channel-socket") {
      options.channel_socket = false;
    } else if (arg.substr(0, kKeyFile.size()) == kKeyFile) {
      options.key_file = std::string(arg.substr(kKeyFile.size()));
    } else if (arg.substr(0, kDialog.size()) == kDialog) {
      auto answer = veldrane::gtk::parse_scripted_answer(std::string(arg.substr(kDialog.size())));
      if (!answer) return answer.error();
      options.scripted_dialogs = true;
      options.dialog_answers.push_back(std::move(answer).value());
    } else {
      options.open_paths.push_back(target_path(argv[i]));
    }
#else
    options.open_paths.push_back(target_path(argv[i]));
#endif
  }
#ifdef VELDRANE_AUTOMATION
  // Under automation no person is there to answer a real dialog.
  if (options.automation) options.scripted_dialogs = true;
#endif
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "error while running Veldrane: %s\n", options.error().message.c_str());
    return 2;
  }

  // The context is built on its own thread with a generous stack, then joined.
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(err));
    return 1;
  }
  pthread_setname_np(thread, "gen-app-context");
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "the generated application context panicked during creation: %s\n",
                 job.result.error().message.c_str());
    return 101;
  }

  if (!options.value().key_file.empty()) {
    // A new file readable by its owner only; an existing one is refused.
    const std::string& key = job.result.value()->run_key;
    const int fd = open(options.value().key_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
      std::fprintf(stderr, "error while running Veldrane: cannot write the key file\n");
      return 2;
    }
    close(fd);
  }

  // The desktop entry and the window's class share the identifier, so the
  // desktop shell matches the running window to its entry and icon.
  const veldrane::AppConfig& config = *job.result.value()->config;
  g_set_prgname(std::string(config.identifier).c_str());
  g_set_application_name(std::string(config.product_name).c_str());

  int gtk_argc = 1;
  char* gtk_argv_storage[] = {argv[0], nullptr};
  char** gtk_argv = gtk_argv_storage;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
    std::fprintf(stderr, "error while running Veldrane: cannot open the display\n");
    return 1;
  }
  veldrane::gtk::HostApp app(job.result.value(), std::move(options).value());
  if (auto run = app.run(); !run) {
    std::fprintf(stderr, "error while running Veldrane: %s\n", run.error().message.c_str());
    return 1;
  }
  return 0;
}
