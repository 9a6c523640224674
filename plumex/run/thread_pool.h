// ThreadPool: the worker threads of one run, created once and used by every
// step that runs in parallel.
//
// A step hands the pool a number of tasks; each task runs exactly once, on
// the calling thread or a worker, and run_tasks returns when all of them
// are done. Tasks write only their own results; whatever depends on their
// order is combined afterwards, or in turns: a task may wait for its turn,
// which comes when every task before it has ended its turn. A task must
// not throw.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct ThreadPool {
  std::vector<std::thread> workers;  // thread count - 1: the caller works too
  std::mutex mutex;                  // guards every field below
  std::condition_variable has_work;  // a new step, or the end of the run
  std::condition_variable is_done;   // the last task of the step finished
  void (*run_task)(void* step, int task) = nullptr;
  void* step = nullptr;
  int task_count = 0;
  int next_task = 0;
  int done_count = 0;
  unsigned long long step_number = 0;  // counts the steps handed out
  bool is_stopping = false;
  int turn = 0;  // the task of the step whose turn it is
  std::condition_variable turn_passed;
  ~ThreadPool();  // stop_thread_pool
};

// Starts thread_count - 1 workers (thread_count >= 1).
void start_thread_pool(ThreadPool& pool, int thread_count);

// Ends the workers and waits for them; the pool runs later tasks alone.
void stop_thread_pool(ThreadPool& pool);

// The threads that run the tasks of a step, the caller included.
int pool_thread_count(const ThreadPool& pool);

// Runs run_task(step, t) for t = 0 ... task_count - 1 and returns when every
// one has finished.
void run_pool_tasks(ThreadPool& pool, int task_count, void (*run_task)(void* step, int task),
                    void* step);

// Waits until every task of the step before `task` has ended its turn.
// Tasks are handed out in order, so an earlier task is always running or
// done: waiting for it never blocks for good. Every task of a step that
// takes turns must take its own, and end it.
void wait_for_turn(ThreadPool& pool, int task);

// Ends the turn of the task that has it.
void end_turn(ThreadPool& pool);

// run_pool_tasks with any callable task(int).
template <typename Task>
void run_tasks(ThreadPool& pool, int task_count, Task& task) {
  run_pool_tasks(
      pool, task_count, [](void* step, int t) { (*static_cast<Task*>(step))(t); }, &task);
}
