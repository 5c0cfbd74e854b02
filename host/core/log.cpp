/*
 * Passes debug lines to one replaceable sink, and drops them while none is set.
 */
#include "log.h"

#include <mutex>

namespace veldrane {
namespace {
std::mutex g_mutex;
LogSink g_sink;
}  // namespace

void set_debug_sink(LogSink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

void log_debug(const std::string& line) {
  // Copied under the lock but called outside it, so a sink may itself log without deadlocking.
  LogSink sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink) sink(line);
}
}  // namespace veldrane
