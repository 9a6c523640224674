// ThreadPool: the worker threads of a run, and the jobs they share.
//
// One pool per run, started once with the --threads count: thread_count - 1
// workers beside the thread that runs the series loop (the caller), which
// takes part in every job it waits for. A job is `task_count` calls
// task(context, t), t = 0 ... task_count - 1, in any order and on any
// thread; the results of a parallel step never depend on that order,
// because every task writes only its own slots and the caller combines
// them afterwards in the order of the single-threaded step. With one thread
// there are no workers and every task runs on the caller, in index order.
//
// Only the caller starts and finishes jobs. Tasks never print, never end
// the run and never wait for another job. A job started with
// start_pool_job runs in the background until finish_pool_job; the caller
// may do other work, and start other jobs, in between.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

constexpr int max_pool_threads = 256;

using PoolTask = void (*)(void* context, int task);

struct PoolJob {
  PoolTask task = nullptr;
  void* context = nullptr;
  int task_count = 0;
  int next_task = 0;  // first task no thread has taken yet
  // Tasks not yet finished; changed under the lock, read without it by a
  // caller that waits for the job.
  std::atomic<int> unfinished_count{0};
  PoolJob* next_queued = nullptr;  // the job queued after this one
};

struct ThreadPool {
  int thread_count = 1;                 // the caller and its workers
  std::mutex lock;                      // guards the queue and every queued job's counters
  std::condition_variable work_queued;  // workers wait here for tasks
  std::condition_variable job_done;     // the caller waits here for the last tasks
  PoolJob* first_queued = nullptr;      // jobs with tasks nobody has taken, oldest first
  PoolJob* last_queued = nullptr;
  // first_queued != nullptr, for threads that look without the lock.
  std::atomic<bool> has_queued_job{false};
};

// Starts the pool of a run with `thread_count` threads (1 ...
// max_pool_threads). Never stopped: the workers wait for work until the
// process ends. When the system refuses a thread, the pool keeps the
// threads it has (a warning on standard error says so). A thread that
// runs out of work first looks for more for a few tens of microseconds
// before it sleeps: the jobs of a step follow each other closely.
ThreadPool* start_thread_pool(int thread_count);

// Queues `job` (task, context and task_count set; task_count >= 0); the
// workers start on it at once. The job and its context must stay in place
// until finish_pool_job returns.
void start_pool_job(ThreadPool& pool, PoolJob& job);

// Runs tasks of `job` on the caller until every task of it has finished;
// when all of its tasks are taken, the caller helps with other queued jobs.
void finish_pool_job(ThreadPool& pool, PoolJob& job);

// Runs body(t) for t = 0 ... task_count - 1 on the pool and returns when all
// have finished.
template <typename Body>
void run_in_parallel(ThreadPool& pool, int task_count, const Body& body) {
  if (pool.thread_count == 1 || task_count == 1) {
    for (int task = 0; task < task_count; ++task) body(task);
    return;
  }
  PoolJob job;
  job.task = [](void* context, int task) { (*static_cast<const Body*>(context))(task); };
  job.context = const_cast<Body*>(&body);
  job.task_count = task_count;
  start_pool_job(pool, job);
  finish_pool_job(pool, job);
}

// An even split of `count` items into `part_count` consecutive ranges:
// part p covers [range_start(p), range_start(p + 1)).
inline int range_start(long long count, int part_count, int part) {
  return static_cast<int>(count * part / part_count);
}
