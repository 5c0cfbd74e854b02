/*
 * Detached threads take tasks in posting order from one mutex-guarded queue and sleep while it is
 * empty, until a post or the pool's destruction wakes them.
 */
#include "worker_pool.h"

#include <pthread.h>

namespace veldrane::gtk {

WorkerPool::WorkerPool(std::string name, unsigned threads)
    : state_(std::make_shared<State>()), size_(threads == 0 ? 1 : threads) {
  for (unsigned i = 0; i < size_; ++i) {
    // Each worker holds its own reference to the state, so the mutex and queue outlive the pool
    // while a task still runs.
    std::thread worker([state = state_] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(state->mutex);
          state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
          if (state->stopping) return;
          task = std::move(state->queue.front());
          state->queue.pop_front();
        }
        // Runs with the lock released, so other workers and post() can proceed; an exception
        // escaping the task would terminate the process.
        task();
      }
    });
    // Thread names are at most 15 characters.
    const std::string thread_name = (name + "-" + std::to_string(i)).substr(0, 15);
    pthread_setname_np(worker.native_handle(), thread_name.c_str());
    worker.detach();
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // Tasks not yet started are dropped without running.
    state_->queue.clear();
  }
  state_->wake.notify_all();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->queue.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

}  // namespace veldrane::gtk
