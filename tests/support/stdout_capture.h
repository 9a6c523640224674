// Capturing what a piece of code under test writes to standard output.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Runs `body` in this process and returns what it wrote to standard output
// (for code that does not end the process; its effects stay visible).
template <typename Body>
std::string stdout_of(Body body) {
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

struct ForkedRun {
  int exit_status;     // -1 when the child did not exit normally
  std::string output;  // its standard output
};

// Runs `body` in a child process (so that a fatal exit ends only the
// child) and captures its standard output; the effects on memory of the
// body are lost with the child, those on files stay.
template <typename Body>
ForkedRun run_forked(Body body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    body();
    std::fflush(stdout);
    _exit(0);
  }
  close(pipe_ends[1]);
  ForkedRun run{-1, {}};
  char chunk[4096];
  ssize_t got;
  while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0)
    run.output.append(chunk, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}
