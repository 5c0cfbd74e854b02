#pragma once
// Printing the active document: the print dialog's "Print to File" starts
// in the document's folder, under the document's name, instead of the
// engine's default (the home folder, "output.pdf"). The page names the
// document's file with "print|target" just before it prints.
#include <memory>
#include <mutex>
#include <string>

#include "compat.h"

namespace veldrane {
class Bridge;
class FsScope;
}  // namespace veldrane

namespace veldrane::gtk {

class PrintDefaults {
 public:
  PrintDefaults(GtkWindow* window, WebKitWebView* view, const FsScope& scope);
  ~PrintDefaults();
  PrintDefaults(const PrintDefaults&) = delete;
  PrintDefaults& operator=(const PrintDefaults&) = delete;

  void register_commands(Bridge& bridge);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// "file:///folder/Name.pdf" for a document at "/folder/Name.md"; empty when
// the path is not absolute. Exposed for tests.
std::string print_output_uri(const std::string& document_path);

}  // namespace veldrane::gtk
