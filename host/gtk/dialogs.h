#pragma once
// The native open and save dialogs behind the core's dialog service. Bridge
// calls arrive on worker threads; the dialog lives on the main thread and the
// worker waits for the user's answer.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compat.h"
#include "dialog.h"

namespace veldrane::gtk {

class NativeDialogs final : public DialogService {
 public:
  // The window the dialogs are modal to; set once the window exists.
  void set_parent(GtkWindow* parent) { parent_ = parent; }
  Result<std::vector<std::string>> open(const OpenDialogOptions& options) override;
  Result<std::optional<std::string>> save(const SaveDialogOptions& options) override;

 private:
  GtkWindow* parent_ = nullptr;
};

// One scripted answer of the automation build: the chosen paths, or none
// for a cancelled dialog.
struct ScriptedAnswer {
  std::vector<std::string> paths;
  bool cancel() const { return paths.empty(); }
};

// "cancel", one absolute path, or a JSON list of paths.
Result<ScriptedAnswer> parse_scripted_answer(const std::string& text);

// Test builds: answers come from a queue given on the command line, so tests
// open and save real files without a person at the dialog. When the queue is
// empty the dialog counts as cancelled.
class ScriptedDialogs final : public DialogService {
 public:
  explicit ScriptedDialogs(std::deque<ScriptedAnswer> answers) : answers_(std::move(answers)) {}
  Result<std::vector<std::string>> open(const OpenDialogOptions& options) override;
  Result<std::optional<std::string>> save(const SaveDialogOptions& options) override;

 private:
  ScriptedAnswer next(const char* kind, const std::string& title);
  std::mutex mutex_;
  std::deque<ScriptedAnswer> answers_;
};

}  // namespace veldrane::gtk
