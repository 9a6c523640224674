// The pool: every task of a job runs exactly once, on any of the threads,
// and a job started in the background finishes while others run.
#include "ldastat/run/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/ldastat/result_files_fixture.h"

// Each task index increments its own counter, so a task that is skipped or run twice shows as a
// count other than 1; zero tasks must finish without calling the task.
TEST(thread_pool, every_task_of_a_job_runs_once) {
  for (int threads : {1, 2, 3, 7}) {
    for (int task_count : {0, 1, 2, 3, 7, 100}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << task_count << " tasks");
      std::vector<int> runs(static_cast<std::size_t>(task_count), 0);
      run_in_parallel(pool_of(threads), task_count, [&](int t) { ++runs[t]; });
      for (int t = 0; t < task_count; ++t) EXPECT_EQ(runs[t], 1) << "task " << t;
    }
  }
}

// The vector is filled without a lock, which holds up because one thread runs tasks 0 to 4 in
// order on the caller.
TEST(thread_pool, one_thread_runs_the_tasks_in_order_on_the_caller) {
  std::vector<int> order;
  run_in_parallel(pool_of(1), 5, [&](int t) { order.push_back(t); });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(thread_pool, background_job_finishes_while_other_jobs_run) {
  for (int threads : {1, 2, 7}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ThreadPool& pool = pool_of(threads);
    // Atomic counters, since background tasks may run on pool threads at the same time as the jobs
    // below.
    std::vector<std::atomic<int>> background_runs(64);
    for (auto& runs : background_runs) runs = 0;
    // A lambda with no captures converts to a plain function, so the counters reach it only
    // through the context pointer.
    auto background_task = [](void* context, int t) {
      ++(*static_cast<std::vector<std::atomic<int>>*>(context))[static_cast<std::size_t>(t)];
    };
    PoolJob background;
    background.task = background_task;
    background.context = &background_runs;
    background.task_count = 64;
    // The counters must outlive the job, since its tasks can still run until finish_pool_job
    // returns.
    start_pool_job(pool, background);
    // Jobs started and finished meanwhile see all their tasks done.
    for (int round = 0; round < 10; ++round) {
      std::vector<int> runs(20, 0);
      run_in_parallel(pool, 20, [&](int t) { ++runs[t]; });
      for (int t = 0; t < 20; ++t) ASSERT_EQ(runs[t], 1) << "round " << round << " task " << t;
    }
    // Once the background job is finished, each of its 64 tasks must have run exactly once.
    finish_pool_job(pool, background);
    for (int t = 0; t < 64; ++t) EXPECT_EQ(background_runs[t], 1) << "task " << t;
  }
}

TEST(thread_pool, ranges_cover_the_items_in_order) {
  struct Case {
    long long count;
    int parts;
  };
  const Case cases[] = {{0, 3}, {1, 7}, {10, 3}, {1500000, 7}, {5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items in " << c.parts);
    // Part 0 starts at item 0 and the end of the last part is the item count, so the parts leave
    // no gap at either end.
    EXPECT_EQ(range_start(c.count, c.parts, 0), 0);
    EXPECT_EQ(range_start(c.count, c.parts, c.parts), c.count);
    for (int p = 0; p < c.parts; ++p) {
      // Each part holds count / parts items or one more: 10 items in 3 parts gives sizes of 3 or
      // 4, and 1500000 in 7 gives 214285 or 214286.
      int size = range_start(c.count, c.parts, p + 1) - range_start(c.count, c.parts, p);
      EXPECT_GE(size, c.count / c.parts);
      EXPECT_LE(size, c.count / c.parts + 1);
    }
  }
}
