// A render of a saved scene in several worker processes on one machine.
//
// `render --jobs N` (by default the processors this process may use, at
// most one a frame) starts N copies of minihost, each rendering every N-th
// frame of the job with a host of its own: the plug-ins' requests stay on
// each process's one user-interface thread, and every frame is the one a
// single process writes, byte for byte. The workers write their frames
// themselves; what they tell the render that started them goes through a
// pipe: each finished frame (for the progress display), its contact-sheet
// cell when a sheet is made, its pixels when a video is written (the
// starting process encodes the video in frame order, holding at most one
// frame of each worker), the problems the worker's report found, and how it
// ended. A worker's own messages (the message boxes it met) are passed on
// line by line, each distinct line once. Ctrl-C (or SIGTERM) is passed to
// every worker, which stops as a render stops, with render end; a worker
// whose parent dies gets SIGTERM. The first worker that fails stops the
// others.
#pragma once

#include <string>
#include <vector>

#include "cli.h"
#include "scene_render.h"

// Checks --jobs (a whole number from 1 to kMaxRenderJobs) and a worker's
// --worker value before the host starts. Throws UsageError.
void CheckRenderExtras(const ParsedArgs& args);
// Checks the job once the scene's settings are known, before any frame
// renders: --shard with a video output is refused. Throws UsageError.
void CheckRenderJob(const ParsedArgs& args, const RenderJob& job);

constexpr int kMaxRenderJobs = 1024;

// The processors this process may run on (its affinity mask, and a CPU
// quota of its control group where one is set); at least 1.
int UsableProcessors();

// Whether this process renders as the worker of another one (--worker).
bool IsRenderWorker(const ParsedArgs& args);
// A worker's part of |job|: its share of the frames, rendered and told to
// the starting process. The exit code.
int RunRenderWorker(RenderJob job, const ParsedArgs& args);

// The command line (after the program) of a worker's render: |global|'s
// options, "render", |options|, then "--" and |operands| (the scene). Every
// setting of the job must reach the workers through the saved scene or
// these options.
std::vector<std::string> WorkerCommand(const GlobalOptions& global, const std::vector<std::string>& options,
                                       const std::vector<std::string>& operands);
// The same for the render |args| describe: every option of it but --jobs,
// --sheet and --worker.
std::vector<std::string> WorkerCommandOf(const ParsedArgs& args);

// The worker processes for a render of |frames| frames: |jobs| (0: the
// processors this process may use), at most |frames|.
int WorkerCount(int jobs, int frames);

// Renders |job| in |workers| processes, each started with |command| and its
// share; as RenderToFiles otherwise (the summary, the error, the files).
bool RenderInWorkers(const RenderJob& job, const std::vector<std::string>& command, int workers,
                     RenderSummary* summary, std::string* error);

// Renders |job| of the saved scene |args| names: in worker processes when
// --jobs (or its default) and the frames make more than one, else here.
bool RenderSavedScene(const RenderJob& job, const ParsedArgs& args, RenderSummary* summary, std::string* error);
