// Folders of a process's own under the default temporary directory, for files
// that live only while the process runs and that a later process can clear
// away when the process was killed before it removed them.
//
// A process's folder for a tag is "<default temporary directory>/<tag>-<process
// id>-<start time>", the start time being the process's own in the system's
// clock ticks since boot, so that a later process given the same id has
// another folder. The process holds an exclusive lock (flock) on the folder
// from the moment it makes it until it ends, and when it ends normally
// removes the folder if it is empty.
//
// A folder of that form is abandoned only when both tell so: its lock can be
// taken (no process anywhere holds it, also one whose ids this process does
// not see), and no process of that id that started at that time runs (a
// process that has ended but is not yet reaped counts as ended). A folder
// whose process cannot be judged (no process table to read, a file system
// that cannot lock a folder) is never abandoned.
#pragma once

#include <string>

// The calling process's own folder for |tag|, made (mode 0700) and locked on
// the first call and made again when it has gone since; its path has no
// trailing separator. Empty when the process cannot have one: |tag| empty or
// holding a separator, a temporary directory that takes no new folder, a
// folder of that name that is someone else's or locked, a file system that
// cannot lock it, no start time to read, or after the process's exit has
// begun. A folder of the process made for an earlier default temporary
// directory stays its own (locked) until it ends.
std::string GetProcessTempDirectory(const char* tag);

// Clears away the abandoned folders of |tag| in the default temporary
// directory: for each folder (a folder itself, not a link, and the calling
// user's) that is abandoned, its lock is taken, |removeIfOwn| is called with
// the path of every regular file directly in it (never a link, a folder or
// anything else), to delete those that are the caller's own, and then the
// folder is removed if nothing is left in it. Nothing else is touched: not
// the folders of running processes, not names of another form.
void SweepAbandonedProcessFolders(const char* tag, void (*removeIfOwn)(const char* path));
