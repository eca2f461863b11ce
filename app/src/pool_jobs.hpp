// Running a batch of independent jobs on the runtime's blocking pool.
#pragma once

#include <glyphite/markdown.hpp>

#include <platform/runtime.hpp>

namespace tarnwick {

// Runs the jobs on up to `helpers` threads of the blocking pool and on the calling thread. The
// caller takes jobs as the helpers do and then waits only for jobs already running, so it never
// waits on one still queued behind it: a busy pool makes it slower, never stuck. The runtime
// must outlive every call.
glyphite::JobRunner blocking_pool_jobs(platform::Runtime& runtime, unsigned helpers);

// One helper fewer than the cores this process may use: the calling thread is the last.
unsigned default_job_helpers();

}  // namespace tarnwick
