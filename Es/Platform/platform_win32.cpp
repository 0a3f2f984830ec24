/*
 * Implements the same platform layer by passing calls almost directly to the Win32 API and the C
 * runtime. Handles, file handles, mappings and folder searches are the system's own values carried
 * in the layer's types, so the code keeps hardly any state: the one variable is the memory query
 * function that BindProcessMemoryInfo loads and QueryProcessMemory calls. Failures are reported as
 * false, null or the system's invalid value, and FileLastError reads the reason from the calling
 * thread's last error.
 */
#include "Es/Platform/platform.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cpuid.h>
#include <x86intrin.h>

#include <cstring>
// Files: _chmod, _unlink, _access.
#include <io.h>
#include <sys/stat.h>

namespace Platform
{
void DebugOutput(const char* text)
{
  OutputDebugStringA(text);
}

uint32_t CurrentThreadId()
{
  return GetCurrentThreadId();
}

// The Interlocked functions take LONG, so the casts below depend on both types having the same
// size.
static_assert(sizeof(LONG) == sizeof(int32_t));

int32_t AtomicIncrement(volatile int32_t* value)
{
  return InterlockedIncrement(reinterpret_cast<volatile LONG*>(value));
}

int32_t AtomicDecrement(volatile int32_t* value)
{
  return InterlockedDecrement(reinterpret_cast<volatile LONG*>(value));
}

int32_t AtomicExchange(volatile int32_t* value, int32_t newValue)
{
  return InterlockedExchange(reinterpret_cast<volatile LONG*>(value), newValue);
}

// Returns the value stored before the call; the swap took place exactly when that equals expected.
int32_t AtomicCompareExchange(volatile int32_t* value, int32_t newValue, int32_t expected)
{
  return InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(value), newValue, expected);
}

int32_t AtomicLoad(const volatile int32_t* value)
{
  return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

void CpuPause()
{
  YieldProcessor();
}

// Lengths follow the Win32 call: -1 converts up to and including the terminator, outSize 0 returns
// the needed number of bytes, and 0 means failure.
int WideToMultiByte(unsigned codePage, const WChar16* text, int length, char* out, int outSize)
{
  return WideCharToMultiByte(codePage, 0, reinterpret_cast<LPCWCH>(text), length, out, outSize, nullptr, nullptr);
}

int MultiByteToWide(unsigned codePage, const char* text, int length, WChar16* out, int outSize)
{
  return MultiByteToWideChar(codePage, 0, text, length, reinterpret_cast<LPWSTR>(out), outSize);
}

void* GlobalHeapAlloc(size_t bytes)
{
  // Fixed memory makes the returned handle the address itself, so no GlobalLock is needed.
  return GlobalAlloc(GMEM_FIXED, bytes);
}

// On null the old block is still valid and unchanged, so the caller can allocate a new one, copy
// and free.
void* GlobalHeapResizeInPlace(void* block, size_t bytes)
{
  // Without GMEM_MOVEABLE the block cannot move: success means it was resized in place.
  return GlobalReAlloc(block, bytes, 0);
}

void GlobalHeapFree(void* block)
{
  GlobalFree(block);
}

// --- Threads and events -------------------------------------------------------

Handle EventCreate(bool manualReset)
{
  // Unnamed and initially unsignalled. An auto-reset event lets one waiter through per EventSet
  // and then resets itself.
  return CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
}

bool EventSet(Handle event)
{
  return event && SetEvent(event);
}

bool EventReset(Handle event)
{
  return event && ResetEvent(event);
}

bool HandleWait(Handle object)
{
  // Without a time limit only the signal counts as success; a failed wait gives false.
  return object && WaitForSingleObject(object, INFINITE) == WAIT_OBJECT_0;
}

Handle HandleDuplicate(Handle object)
{
  if (!object) return nullptr;
  HANDLE process = GetCurrentProcess();
  HANDLE copy = nullptr;
  // Both handles refer to the same object with the same rights, and each has to be closed on its
  // own.
  if (!DuplicateHandle(process, object, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return nullptr;
  return copy;
}

void HandleClose(Handle object)
{
  if (object) CloseHandle(object);
}

// Counts all handles of the process, including those opened outside this layer, so only changes
// between two calls are telling. -1 means no figure is available.
int OpenHandleCount()
{
  DWORD count = 0;
  // Wine answers 0, and a running process always has handles: not counted.
  if (!GetProcessHandleCount(GetCurrentProcess(), &count) || count == 0) return -1;
  return int(count);
}

static_assert(sizeof(DWORD) == sizeof(uint32_t));

Handle ThreadCreate(size_t stackSize, ThreadRoutine routine, void* parameter, uint32_t* id)
{
  if (!routine) return nullptr;
  DWORD threadId = 0;
  // Same convention and register-sized return: only the integer type's name differs.
  auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(routine));
  // The thread starts running at once. A stack size of 0 selects the program's default.
  HANDLE thread = CreateThread(nullptr, stackSize, start, parameter, 0, &threadId);
  if (thread && id) *id = threadId;
  return thread;
}

Handle ThreadCurrentDuplicate()
{
  HANDLE process = GetCurrentProcess();
  HANDLE copy = nullptr;
  // GetCurrentThread returns a pseudo-handle that means "the calling thread" wherever it is used.
  // Duplicating it gives a real handle that still names this thread when another one waits on it.
  if (!DuplicateHandle(process, GetCurrentThread(), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return nullptr;
  return copy;
}

// Does not wait; a thread that is still running reports STILL_ACTIVE.
bool ThreadExitCode(Handle thread, uint32_t* exitCode)
{
  DWORD code = 0;
  if (!thread || !GetExitCodeThread(thread, &code)) return false;
  if (exitCode) *exitCode = code;
  return true;
}

bool ThreadSetPriority(Handle thread, int priority)
{
  return thread && SetThreadPriority(thread, priority);
}

void* AtomicExchangePointer(void* volatile* target, void* newValue)
{
  return InterlockedExchangePointer(target, newValue);
}

void* AtomicCompareExchangePointer(void* volatile* target, void* newValue, void* expected)
{
  return InterlockedCompareExchangePointer(target, newValue, expected);
}

// The storage is raw bytes declared without windows.h types, so the compiler checks here that a
// CRITICAL_SECTION fits.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(CriticalSectionStorage::bytes));
static_assert(alignof(CRITICAL_SECTION) <= alignof(CriticalSectionStorage));

static CRITICAL_SECTION* Section(CriticalSectionStorage& section)
{
  return reinterpret_cast<CRITICAL_SECTION*>(section.bytes);
}

void CriticalSectionInit(CriticalSectionStorage& section)
{
  InitializeCriticalSection(Section(section));
}

void CriticalSectionDelete(CriticalSectionStorage& section)
{
  DeleteCriticalSection(Section(section));
}

void CriticalSectionEnter(CriticalSectionStorage& section)
{
  EnterCriticalSection(Section(section));
}

// Succeeds again for the thread that already owns the section; each success must be matched by a
// CriticalSectionLeave.
bool CriticalSectionTryEnter(CriticalSectionStorage& section)
{
  return TryEnterCriticalSection(Section(section));
}

void CriticalSectionLeave(CriticalSectionStorage& section)
{
  LeaveCriticalSection(Section(section));
}

// --- Profiling timer and memory figures ---------------------------------------

uint64_t TimeStampCounter()
{
  return __rdtsc();
}

bool HasInvariantTimeStampCounter()
{
  unsigned a, b, c, d;
  // The highest extended leaf is checked first, because leaf 0x80000007 may only be relied on if
  // the processor reports it.
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000007u) return false;
  __cpuid(0x80000007u, a, b, c, d);
  return (d >> 8) & 1;
}

// Raw ticks: divide a difference by PerformanceCounterFrequency to get seconds. With a frequency
// of 10000000, a difference of 25000 is 2.5 ms.
int64_t PerformanceCounter()
{
  LARGE_INTEGER value;
  if (!QueryPerformanceCounter(&value)) return 0;
  return value.QuadPart;
}

int64_t PerformanceCounterFrequency()
{
  LARGE_INTEGER value;
  if (!QueryPerformanceFrequency(&value)) return 0;
  return value.QuadPart;
}

uintptr_t ProcessAffinityMask()
{
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  return process;
}

bool SetCurrentThreadAffinity(uintptr_t mask)
{
  // The call returns the previous mask, which is never 0 on success, so 0 means failure.
  return SetThreadAffinityMask(GetCurrentThread(), mask) != 0;
}

// Reads the mask without changing it. The bits count processors within the thread's own processor
// group.
uintptr_t CurrentThreadAffinity()
{
  GROUP_AFFINITY affinity = {};
  if (!GetThreadGroupAffinity(GetCurrentThread(), &affinity)) return 0;
  return uintptr_t(affinity.Mask);
}

void SleepMilliseconds(uint32_t milliseconds)
{
  Sleep(milliseconds);
}

namespace
{
using GetProcessMemoryInfoFn = BOOL(WINAPI*)(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);
// Null until BindProcessMemoryInfo has succeeded, and QueryProcessMemory refuses to answer while
// it is.
constinit GetProcessMemoryInfoFn ProcessMemoryInfo = nullptr;
} // namespace

bool BindProcessMemoryInfo()
{
  // By full path: a bare name would also search the program's folder.
  static const char name[] = "\\psapi.dll";
  char path[MAX_PATH];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  // n leaves out the terminator while sizeof(name) includes it: a 19-character folder needs 19 +
  // 11 = 30 bytes. The test also catches a folder too long for the buffer, where n is the size
  // that would have been needed.
  if (n == 0 || n + sizeof(name) > MAX_PATH) return false;
  memcpy(path + n, name, sizeof(name));
  // The module stays loaded, since the function pointer taken from it is used for later queries.
  HMODULE psapi = LoadLibraryA(path);
  if (!psapi) return false;
  ProcessMemoryInfo = reinterpret_cast<GetProcessMemoryInfoFn>(
    reinterpret_cast<void (*)()>(GetProcAddress(psapi, "GetProcessMemoryInfo")));
  return ProcessMemoryInfo != nullptr;
}

bool QueryProcessMemory(size_t* workingSet, size_t* pagefileUsage)
{
  if (!ProcessMemoryInfo) return false;
  PROCESS_MEMORY_COUNTERS counters;
  memset(&counters, 0, sizeof(counters));
  // The call requires the structure's size in cb before it fills in the rest.
  counters.cb = sizeof(counters);
  if (!ProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return false;
  if (workingSet) *workingSet = counters.WorkingSetSize;
  if (pagefileUsage) *pagefileUsage = counters.PagefileUsage;
  return true;
}

// --- Files --------------------------------------------------------------------

static HANDLE ToHandle(FileHandle file)
{
  return reinterpret_cast<HANDLE>(file);
}

static FileHandle FromHandle(HANDLE handle)
{
  return reinterpret_cast<FileHandle>(handle);
}

FileHandle FileOpenRead(const char* path)
{
  // Other readers may have the file open at the same time, but not writers: the open fails if
  // someone is writing, and later attempts to write are refused while this handle is open.
  return FromHandle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle FileCreateWrite(const char* path)
{
  // Empties an existing file or creates a new one. Share mode 0 keeps everyone else out until the
  // handle is closed.
  return FromHandle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle FileOpenAppend(const char* path)
{
  // OPEN_ALWAYS keeps existing content but starts at position 0, hence the move to the end
  // afterwards.
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
  {
    // The move fails on the invalid handle; the open's error is the one to keep.
    DWORD error = GetLastError();
    SetFilePointer(handle, 0, nullptr, FILE_END);
    SetLastError(error);
  }
  else SetFilePointer(handle, 0, nullptr, FILE_END);
  return FromHandle(handle);
}

bool FileClose(FileHandle file)
{
  return CloseHandle(ToHandle(file)) != 0;
}

// At the end of the file ReadFile succeeds with 0 bytes, so callers recognise the end by true
// together with *done = 0.
bool FileRead(FileHandle file, void* data, uint32_t size, uint32_t* done)
{
  DWORD n = 0;
  BOOL ok = ReadFile(ToHandle(file), data, size, &n, nullptr);
  if (done) *done = ok ? n : 0;
  return ok != 0;
}

bool FileWrite(FileHandle file, const void* data, uint32_t size, uint32_t* done)
{
  DWORD n = 0;
  BOOL ok = WriteFile(ToHandle(file), data, size, &n, nullptr);
  if (done) *done = ok ? n : 0;
  return ok != 0;
}

bool FileSeek(FileHandle file, int64_t distance, int origin, uint64_t* newPosition)
{
  // origin is handed to Windows as it is, so the assertion pins the numbering callers use: 0
  // start, 1 current position, 2 end.
  static_assert(FILE_BEGIN == 0 && FILE_CURRENT == 1 && FILE_END == 2);
  LARGE_INTEGER move, moved;
  move.QuadPart = distance;
  if (!SetFilePointerEx(ToHandle(file), move, &moved, DWORD(origin))) return false;
  if (newPosition) *newPosition = uint64_t(moved.QuadPart);
  return true;
}

bool FileGetSize(FileHandle file, uint64_t* size)
{
  LARGE_INTEGER value;
  if (!GetFileSizeEx(ToHandle(file), &value)) return false;
  *size = uint64_t(value.QuadPart);
  return true;
}

FileMapping FileMappingCreate(FileHandle file)
{
  // Zero for both size halves means the file's present size. An empty file cannot be mapped this
  // way and gives null.
  return CreateFileMappingW(ToHandle(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
}

void FileMappingClose(FileMapping mapping)
{
  if (mapping) CloseHandle(mapping);
}

const void* FileViewMap(FileMapping mapping, uint64_t offset, size_t size)
{
  // The offset is passed in two halves: 0x100010000 becomes high 1 and low 0x10000. It must be a
  // multiple of the system's allocation granularity.
  return MapViewOfFile(mapping, FILE_MAP_READ, DWORD(offset >> 32), DWORD(offset), size);
}

void FileViewUnmap(const void* view, size_t /*size*/)
{
  if (view) UnmapViewOfFile(view);
}

// Joins the two 32-bit halves into one count of 100 ns steps since 1601.
bool FileGetWriteTime(FileHandle file, uint64_t* fileTime)
{
  FILETIME written;
  if (!GetFileTime(ToHandle(file), nullptr, nullptr, &written)) return false;
  *fileTime = (uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  return true;
}

uint32_t FileGetAttributes(const char* path)
{
  return GetFileAttributesA(path);
}

bool FileMakeReadWrite(const char* path)
{
  return _chmod(path, _S_IREAD | _S_IWRITE) == 0;
}

bool FileUnlink(const char* path)
{
  return _unlink(path) == 0;
}

bool FileCanReadWrite(const char* path)
{
  // Mode 6 is 4 for reading plus 2 for writing.
  return _access(path, 6) == 0;
}

// Read it straight after the failing call, because later API calls on the same thread may
// overwrite the value.
uint32_t FileLastError()
{
  return GetLastError();
}

// --- Folders: listing and creation (banks) ------------------------------------

static void CopyFound(const WIN32_FIND_DATAA& found, FolderEntry* entry)
{
  entry->attributes = found.dwFileAttributes;
  // Equal sizes let the whole name array be copied without measuring it, neither reading nor
  // writing past an end.
  static_assert(sizeof(entry->name) == sizeof(found.cFileName));
  memcpy(entry->name, found.cFileName, sizeof(entry->name));
  entry->name[sizeof(entry->name) - 1] = 0;
}

FolderFind FolderFindFirst(const char* pattern, FolderEntry* entry)
{
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  // The invalid value becomes null, so callers and the two functions below can test the search
  // with a simple null check.
  if (find == INVALID_HANDLE_VALUE) return nullptr;
  CopyFound(found, entry);
  return find;
}

// False covers both the end of the listing and an error; FileLastError tells them apart. The
// search stays open either way.
bool FolderFindNext(FolderFind find, FolderEntry* entry)
{
  WIN32_FIND_DATAA found;
  if (!find || !FindNextFileA(find, &found)) return false;
  CopyFound(found, entry);
  return true;
}

void FolderFindClose(FolderFind find)
{
  // Search handles must go to FindClose; CloseHandle does not accept them.
  if (find) ::FindClose(find);
}

// Makes one level only and fails if the folder already exists or its parent is missing.
bool FolderCreate(const char* path)
{
  return CreateDirectoryA(path, nullptr) != FALSE;
}
} // namespace Platform
