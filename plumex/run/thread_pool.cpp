#include "plumex/run/thread_pool.h"

// Takes the step's tasks one by one until none is left; `lock` holds the
// pool's mutex except while a task runs.
static void work_on_step(ThreadPool& pool, std::unique_lock<std::mutex>& lock) {
  while (pool.next_task < pool.task_count) {
    int task = pool.next_task++;
    void (*run_task)(void*, int) = pool.run_task;
    void* step = pool.step;
    lock.unlock();
    run_task(step, task);
    lock.lock();
    if (++pool.done_count == pool.task_count) pool.is_done.notify_all();
  }
}

// `seen`: the steps handed out when the worker was created. A worker that
// starts running only after the first step was handed out still takes part
// in it.
static void run_worker(ThreadPool* pool, unsigned long long seen) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  for (;;) {
    pool->has_work.wait(lock, [&] { return pool->is_stopping || pool->step_number != seen; });
    if (pool->is_stopping) return;
    seen = pool->step_number;
    work_on_step(*pool, lock);
  }
}

void start_thread_pool(ThreadPool& pool, int thread_count) {
  unsigned long long seen = 0;
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    seen = pool.step_number;
  }
  for (int w = 1; w < thread_count; ++w) pool.workers.emplace_back(run_worker, &pool, seen);
}

void stop_thread_pool(ThreadPool& pool) {
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.is_stopping = true;
  }
  pool.has_work.notify_all();
  for (std::thread& worker : pool.workers) worker.join();
  pool.workers.clear();
}

ThreadPool::~ThreadPool() { stop_thread_pool(*this); }

int pool_thread_count(const ThreadPool& pool) { return static_cast<int>(pool.workers.size()) + 1; }

void run_pool_tasks(ThreadPool& pool, int task_count, void (*run_task)(void* step, int task),
                    void* step) {
  if (task_count <= 0) return;
  std::unique_lock<std::mutex> lock(pool.mutex);
  pool.run_task = run_task;
  pool.step = step;
  pool.task_count = task_count;
  pool.next_task = 0;
  pool.done_count = 0;
  pool.turn = 0;
  ++pool.step_number;
  if (!pool.workers.empty() && task_count > 1) pool.has_work.notify_all();
  work_on_step(pool, lock);
  pool.is_done.wait(lock, [&] { return pool.done_count == pool.task_count; });
}

void wait_for_turn(ThreadPool& pool, int task) {
  std::unique_lock<std::mutex> lock(pool.mutex);
  pool.turn_passed.wait(lock, [&] { return pool.turn == task; });
}

void end_turn(ThreadPool& pool) {
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    ++pool.turn;
  }
  pool.turn_passed.notify_all();
}
