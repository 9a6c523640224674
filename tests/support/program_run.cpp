/*
 * Helpers for tests that run a built program through the shell and manage scratch files.
 * run_program builds one sh command line: it changes into the directory, optionally wraps the
 * program in timeout, reads standard input from a file written into that directory and sends
 * standard error to a temporary file elsewhere. It then reads standard output through popen and
 * deletes both side files. TempDirectory owns a mkdtemp directory and deletes it recursively when
 * destroyed. The rest are thin file and text helpers over std::filesystem and streams.
 */
#include "tests/support/program_run.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// A build configured with WT_ASSERTS checks the asserts of the programs;
// the flags of this file are theirs.
#if defined(WT_ASSERTS_EXPECTED) && defined(NDEBUG)
#error "WT_ASSERTS is on, yet NDEBUG is defined: the asserts would not run"
#endif

// Single quotes make the shell take every character literally; an embedded quote closes the
// quoting, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
static std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// A new empty file under the system's temporary directory, for the
// standard error of a run (outside its directory, whose listing is checked).
static std::string temporary_file_path() {
  // mkstemp replaces the six X's and creates the file in one step; the descriptor is closed
  // because the shell redirection reopens the file by path.
  std::string pattern = (fs::temp_directory_path() / "wt_stderr_XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int descriptor = mkstemp(name.data());
  if (descriptor < 0) throw std::runtime_error("mkstemp failed");
  close(descriptor);
  return name.data();
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& words,
                       const std::string& directory, const std::string& input, int time_limit) {
  // This file is deleted again right after pclose, so the directory holds only what the program
  // itself wrote once the call returns.
  std::string input_path = directory + "/.stdin_of_test";
  write_text_file(input_path, input);
  std::string errors_path = temporary_file_path();
  std::string command = "cd " + shell_quote(directory) + " && ";
  // The command runs under sh through popen, so the status pclose returns is that of the shell's
  // last command; with a limit that command is timeout.
  if (time_limit > 0) command += "timeout -s KILL " + std::to_string(time_limit) + " ";
  command += shell_quote(program);
  for (const std::string& word : words) command += " " + shell_quote(word);
  command += " < " + shell_quote(input_path) + " 2>" + shell_quote(errors_path);
  // exit_status stays -1 unless WIFEXITED holds below.
  ProgramRun run{-1, {}, {}};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  int status = pclose(pipe);
  fs::remove(input_path);
  run.errors = read_file(errors_path);
  fs::remove(errors_path);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

TempDirectory::TempDirectory() {
  std::string pattern = (fs::temp_directory_path() / "wt_test_XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp creates the directory itself and fails instead of reusing an existing name.
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = name.data();
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // Make read-only test directories removable again.
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  // The error_code overloads keep the destructor from throwing; a failure is ignored and leaves
  // the directory behind.
  fs::remove_all(path, ignored);
}

void write_text_file(const std::string& path, const std::string& text) {
  // Binary mode writes the bytes without newline translation.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void write_binary_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool file_exists(const std::string& path) { return fs::exists(path); }

// getline drops only the empty piece after a final line end: "a\nb\n" gives {"a", "b"}, "a\n\nb"
// gives {"a", "", "b"}.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> list_files(const std::string& directory) {
  std::vector<std::string> names;
  // Subdirectories are listed as entries of their own, next to the files inside them.
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    names.push_back(fs::relative(entry.path(), directory).string());
  // Sorting gives a fixed order whatever order the file system returns, so two listings can be
  // compared as vectors.
  std::sort(names.begin(), names.end());
  return names;
}
