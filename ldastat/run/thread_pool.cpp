#include "ldastat/run/thread_pool.h"

#include <cassert>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// How long a thread out of work looks for more before it sleeps: about the
// gap between two jobs of a step, far below a time slice.
constexpr auto spin_time = std::chrono::microseconds(50);

static void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Looks at `is_done` until it is true or spin_time has passed; returns it.
template <typename Condition>
static bool spin_until(const Condition& is_done) {
  auto give_up = std::chrono::steady_clock::now() + spin_time;
  for (int round = 1;; ++round) {
    if (is_done()) return true;
    pause_briefly();
    if (round % 64 == 0 && std::chrono::steady_clock::now() > give_up) return is_done();
  }
}

// Takes the next task of `job`, a queued job; the job leaves the queue with
// its last task. Called with the lock held.
static int take_task(ThreadPool& pool, PoolJob& job) {
  int task = job.next_task++;
  if (job.next_task == job.task_count) {
    PoolJob* before = nullptr;
    PoolJob* queued = pool.first_queued;
    while (queued != &job) {
      before = queued;
      queued = queued->next_queued;
    }
    (before != nullptr ? before->next_queued : pool.first_queued) = job.next_queued;
    if (pool.last_queued == &job) pool.last_queued = before;
    job.next_queued = nullptr;
    pool.has_queued_job.store(pool.first_queued != nullptr, std::memory_order_relaxed);
  }
  return task;
}

// Runs one task with the lock released and books it as finished.
static void run_task(ThreadPool& pool, std::unique_lock<std::mutex>& held, PoolJob& job, int task) {
  PoolTask body = job.task;
  void* context = job.context;
  held.unlock();
  body(context, task);
  held.lock();
  if (job.unfinished_count.fetch_sub(1) == 1) pool.job_done.notify_all();
}

static void work_until_process_ends(ThreadPool* pool) {
  std::unique_lock<std::mutex> held(pool->lock);
  for (;;) {
    if (pool->first_queued == nullptr) {
      held.unlock();
      spin_until([pool] { return pool->has_queued_job.load(std::memory_order_relaxed); });
      held.lock();
      pool->work_queued.wait(held, [pool] { return pool->first_queued != nullptr; });
    }
    PoolJob& job = *pool->first_queued;
    int task = take_task(*pool, job);
    run_task(*pool, held, job, task);
  }
}

ThreadPool* start_thread_pool(int thread_count) {
  assert(thread_count >= 1 && thread_count <= max_pool_threads);
  // Never freed: the workers use the pool until the process ends.
  auto* pool = new ThreadPool;
  for (int w = 1; w < thread_count; ++w) {
    try {
      // The workers wait for work until the process ends; never joined.
      std::thread(work_until_process_ends, pool).detach();
    } catch (const std::system_error&) {
      std::fprintf(stderr, "ldastat: warning: only %d of %d threads could be started\n", w,
                   thread_count);
      break;
    }
    ++pool->thread_count;
  }
  return pool;
}

void start_pool_job(ThreadPool& pool, PoolJob& job) {
  assert(job.task_count >= 0);
  job.next_task = 0;
  job.unfinished_count.store(job.task_count);
  job.next_queued = nullptr;
  if (job.task_count == 0) return;
  std::lock_guard<std::mutex> held(pool.lock);
  if (pool.last_queued != nullptr)
    pool.last_queued->next_queued = &job;
  else
    pool.first_queued = &job;
  pool.last_queued = &job;
  pool.has_queued_job.store(true, std::memory_order_relaxed);
  if (pool.thread_count > 1) pool.work_queued.notify_all();
}

void finish_pool_job(ThreadPool& pool, PoolJob& job) {
  std::unique_lock<std::mutex> held(pool.lock);
  while (job.unfinished_count.load() > 0) {
    if (job.next_task < job.task_count) {
      run_task(pool, held, job, take_task(pool, job));
    } else if (pool.first_queued != nullptr) {
      // Every task of this job is taken: help with the oldest other job.
      PoolJob& other = *pool.first_queued;
      run_task(pool, held, other, take_task(pool, other));
    } else {
      // The last tasks run on workers: look for their end a moment before
      // sleeping.
      held.unlock();
      spin_until([&job] { return job.unfinished_count.load() == 0; });
      held.lock();
      pool.job_done.wait(held, [&job] { return job.unfinished_count.load() == 0; });
    }
  }
}
