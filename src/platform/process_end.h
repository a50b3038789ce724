// The end of a process that holds a large address space.
#pragma once

namespace sonavel::platform {

// At the process's exit, hands the taking apart of its address space to a
// helper that shares it and ends right after the process: the kernel frees
// the memory when its last user ends, so the process is reported ended
// (its parent's wait returns) without waiting for tens of thousands of
// pages to be freed. The helper closes every file it inherited at once (a
// pipe reading the process's output sees its end when the process ends)
// and ends when a pipe the process holds closes with it. Registered once
// per process, for its exit after everything is written and printed.
// Nothing happens under valgrind, which cannot run such a helper, or when
// the helper cannot be started (the exit then frees the memory itself).
void endWithoutTeardown();

}  // namespace sonavel::platform
