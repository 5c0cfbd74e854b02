#pragma once
// A fixed set of worker threads fed from one queue. Page and bridge requests
// are worked here so that a burst of requests (a page load fetches dozens of
// files at once) never turns into a burst of threads.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veldrane::gtk {

class WorkerPool {
 public:
  WorkerPool(std::string name, unsigned threads);
  // Idle workers end; a worker still busy (a bridge call waiting on a dialog
  // when the window closes) is left to the process's exit instead of being
  // joined, so shutting down never waits on the user.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);
  unsigned size() const { return size_; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
  };
  std::shared_ptr<State> state_;
  unsigned size_;
};

}  // namespace veldrane::gtk
