#pragma once
// Process memory figures for the profiler.

#include <cstddef>

// The first call binds the system's process-memory query; later calls do nothing.
void LoadPsapi();
// Bytes; 0 when the query is not bound or fails.
size_t GetWorkingSetSize();
size_t GetPagefileUsage();
