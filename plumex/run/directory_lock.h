// One run per measurement directory.
//
// Two runs in one directory would write the same result file at the same
// time. Each run therefore holds an advisory lock (flock) on a descriptor of
// the directory itself, from its start to its exit; no lock file is
// created, the directory's listing stays as it is. LDASTAT takes the same
// lock, so that the two programs exclude each other too. The lock ends with
// the process, however it ends.
#pragma once

// Takes the lock of the working directory without waiting. When another run
// holds it, the run is refused (status 1). Where the file system cannot lock
// (or the directory cannot be opened), a warning says so and the run goes on.
void lock_measurement_directory();
