// One run per measurement directory.
//
// A run holds an advisory lock (flock) on the measurement directory itself,
// through a descriptor of ".", from its start to its exit: no lock file is
// created and the directory's listing stays as it is. PLUMEX takes the same
// lock, so that an LDASTAT and a PLUMEX run exclude each other too.
#pragma once

// Takes the lock of the working directory for the rest of the process. When
// another run holds it, ends the run at once with status 11. Where the file
// system gives no locks, warns and goes on without one.
void lock_measurement_directory();
