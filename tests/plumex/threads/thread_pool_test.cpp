#include "plumex/run/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(thread_pool, every_task_of_every_step_runs_once) {
  for (int threads : {1, 2, 3, 7}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ThreadPool pool;
    start_thread_pool(pool, threads);
    EXPECT_EQ(pool_thread_count(pool), threads);
    for (int task_count : {-3, 0, 1, 2, 5, 100}) {
      // No task runs for a count of 0 or below, and the step returns.
      std::vector<int> runs(static_cast<std::size_t>(std::max(task_count, 0)), 0);
      for (int step = 1; step <= 20; ++step) {
        auto task = [&](int t) { ++runs[static_cast<std::size_t>(t)]; };
        run_tasks(pool, task_count, task);
        for (int t = 0; t < task_count; ++t) ASSERT_EQ(runs[t], step) << "task " << t;
      }
    }
  }
}

TEST(thread_pool, a_stopped_pool_runs_the_tasks_on_the_caller) {
  ThreadPool pool;
  start_thread_pool(pool, 3);
  stop_thread_pool(pool);
  EXPECT_EQ(pool_thread_count(pool), 1);
  std::vector<int> runs(10, 0);
  auto task = [&](int t) { ++runs[static_cast<std::size_t>(t)]; };
  run_tasks(pool, 10, task);
  EXPECT_EQ(runs, std::vector<int>(10, 1));
}

TEST(thread_pool, turns_come_in_task_order) {
  // Each task waits for its turn and appends its number: the list is in
  // task order whatever thread ran which task and whenever it finished.
  for (int threads : {1, 2, 3, 7}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ThreadPool pool;
    start_thread_pool(pool, threads);
    for (int step = 0; step < 10; ++step) {
      std::vector<int> order;
      auto task = [&](int t) {
        volatile double busy = 0.0;  // tasks of uneven length
        for (int i = 0; i < (t % 3) * 20000; ++i) busy = busy + i;
        wait_for_turn(pool, t);
        order.push_back(t);
        end_turn(pool);
      };
      run_tasks(pool, 40, task);
      std::vector<int> expected(40);
      for (int t = 0; t < 40; ++t) expected[static_cast<std::size_t>(t)] = t;
      ASSERT_EQ(order, expected);
    }
  }
}

TEST(thread_pool, the_first_step_after_the_start_uses_every_thread) {
  // The step is handed out at once, before the workers have run at all:
  // each task waits until every thread holds a task, which happens only
  // when every worker takes part in that very first step. A worker that
  // missed the step would leave the caller waiting out the deadline.
  for (int round = 0; round < 20; ++round) {
    ThreadPool pool;
    start_thread_pool(pool, 3);
    std::atomic<int> started{0};
    std::atomic<bool> all_met{true};
    auto task = [&](int) {
      ++started;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (started.load() < 3) {
        if (std::chrono::steady_clock::now() > deadline) {
          all_met = false;
          return;
        }
        std::this_thread::yield();
      }
    };
    run_tasks(pool, 3, task);
    ASSERT_TRUE(all_met) << "round " << round;
  }
}
