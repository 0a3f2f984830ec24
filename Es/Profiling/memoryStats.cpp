/*
 * Asks the platform layer for one process memory figure at a time, passing null for the other.
 */
#include "Es/Profiling/memoryStats.hpp"

#include "Es/Platform/platform.hpp"

namespace
{
constinit volatile int32_t PsapiPending = 1;
} // namespace

void LoadPsapi()
{
  // The swap lets one caller bind, even when threads race.
  if (Platform::AtomicExchange(&PsapiPending, 0) == 1) Platform::BindProcessMemoryInfo();
}

size_t GetWorkingSetSize()
{
  size_t workingSet = 0;
  return Platform::QueryProcessMemory(&workingSet, nullptr) ? workingSet : 0;
}

size_t GetPagefileUsage()
{
  size_t pagefile = 0;
  return Platform::QueryProcessMemory(nullptr, &pagefile) ? pagefile : 0;
}
