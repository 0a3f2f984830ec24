#pragma once
// The one place where the libraries touch the operating system. The Win32 side
// (platform_win32.cpp) calls the Win32 functions by name; the POSIX side
// (platform_posix.cpp) gives the same behaviour on Linux. CMake picks one.

#include <cstddef>
#include <cstdint>

// UTF-16 code unit of the wide texts: 16-bit on every platform.
using WChar16 = char16_t;

namespace Platform
{
// --- Debugger output --------------------------------------------------------
// OutputDebugStringA on Windows; standard error elsewhere.
void DebugOutput(const char* text);

// --- Threads and interlocked operations -------------------------------------
uint32_t CurrentThreadId();

// Each returns what its Win32 namesake returns: the new value for increment
// and decrement, the previous value for exchange and compare-exchange.
int32_t AtomicIncrement(volatile int32_t* value);
int32_t AtomicDecrement(volatile int32_t* value);
int32_t AtomicExchange(volatile int32_t* value, int32_t newValue);
int32_t AtomicCompareExchange(volatile int32_t* value, int32_t newValue, int32_t expected);
int32_t AtomicLoad(const volatile int32_t* value);
// The processor's pause instruction, for spin loops.
void CpuPause();

// --- Threads and events -----------------------------------------------------
// A kernel object handle (a HANDLE on Windows); null is no handle. Every
// handle, duplicates included, is closed once with HandleClose.
using Handle = void*;

// Start routines are called with the convention CreateThread expects.
#if defined(_WIN32) && defined(__i386__)
#define KV_THREAD_CALL __attribute__((stdcall))
#else
#define KV_THREAD_CALL
#endif
using ThreadRoutine = uint32_t(KV_THREAD_CALL*)(void* parameter);

// GetExitCodeThread's answer for a thread that still runs.
constexpr uint32_t ThreadStillActive = 259;

// CreateEventA: unnamed, initially not signalled; null on failure.
Handle EventCreate(bool manualReset);
bool EventSet(Handle event);
bool EventReset(Handle event);
// WaitForSingleObject (INFINITE) on an event or a thread: true when it
// returned 0 (signalled; an auto-reset event is consumed).
bool HandleWait(Handle object);
// DuplicateHandle within this process with the same access; null on failure.
// Duplicates share the object: a thread's exit code and an event's state.
Handle HandleDuplicate(Handle object);
void HandleClose(Handle object);
// Open handles of this process (GetProcessHandleCount), for leak checks;
// -1 where the system does not count them.
int OpenHandleCount();

// CreateThread: stackSize 0 is the default size. Null on failure, else the
// handle, and the new thread's id in *id.
Handle ThreadCreate(size_t stackSize, ThreadRoutine routine, void* parameter, uint32_t* id);
// A real handle to the calling thread (a duplicate of GetCurrentThread).
Handle ThreadCurrentDuplicate();
// GetExitCodeThread; ThreadStillActive while the thread runs.
bool ThreadExitCode(Handle thread, uint32_t* exitCode);
// SetThreadPriority with a Win32 priority value (-15 ... 15). The POSIX side
// keeps every thread at the process's priority and only checks the handle.
bool ThreadSetPriority(Handle thread, int priority);

// Pointer-sized InterlockedExchangePointer / InterlockedCompareExchangePointer:
// both return the previous value.
void* AtomicExchangePointer(void* volatile* target, void* newValue);
void* AtomicCompareExchangePointer(void* volatile* target, void* newValue, void* expected);

// Room for a CRITICAL_SECTION (a recursive mutex on POSIX), so that the lock
// needs no allocation. Initialised and deleted in place; never moved.
struct CriticalSectionStorage
{
  alignas(8) unsigned char bytes[8 * sizeof(void*)];
};
void CriticalSectionInit(CriticalSectionStorage& section);
void CriticalSectionDelete(CriticalSectionStorage& section);
void CriticalSectionEnter(CriticalSectionStorage& section);
bool CriticalSectionTryEnter(CriticalSectionStorage& section);
void CriticalSectionLeave(CriticalSectionStorage& section);

// --- Profiling timer and memory figures ---------------------------------------
// The processor's time-stamp counter (rdtsc).
uint64_t TimeStampCounter();
// CPUID function 0x80000007, EDX bit 8: the counter runs at a constant rate.
bool HasInvariantTimeStampCounter();
// QueryPerformanceCounter / QueryPerformanceFrequency; 0 on failure. POSIX:
// CLOCK_MONOTONIC in nanoseconds, frequency 1e9.
int64_t PerformanceCounter();
int64_t PerformanceCounterFrequency();
// GetProcessAffinityMask (the process mask; 0 on failure; POSIX: the main
// thread's) and SetThreadAffinityMask for the calling thread.
uintptr_t ProcessAffinityMask();
bool SetCurrentThreadAffinity(uintptr_t mask);
// The calling thread's own mask (GetThreadGroupAffinity); 0 on failure.
uintptr_t CurrentThreadAffinity();
void SleepMilliseconds(uint32_t milliseconds);
// Binds GetProcessMemoryInfo from psapi.dll in the system folder; the library
// stays loaded. POSIX: the figures come from /proc/self/status.
bool BindProcessMemoryInfo();
// Working set and pagefile usage (POSIX: resident and data size) in bytes;
// false when not bound or the query fails.
bool QueryProcessMemory(size_t* workingSet, size_t* pagefileUsage);

// --- Code pages -------------------------------------------------------------
enum : unsigned
{
  CodePageAnsi = 0,   // CP_ACP
  CodePageUtf8 = 65001
};
// Same contract as WideCharToMultiByte / MultiByteToWideChar (flags 0):
// length -1 converts through the terminator and counts it; outSize 0 asks for
// the size needed; the result is 0 on failure.
int WideToMultiByte(unsigned codePage, const WChar16* text, int length, char* out, int outSize);
int MultiByteToWide(unsigned codePage, const char* text, int length, WChar16* out, int outSize);

// --- Global heap ------------------------------------------------------------
// GlobalAlloc (GMEM_FIXED), GlobalReAlloc without moving, GlobalFree.
void* GlobalHeapAlloc(size_t bytes);
// The same pointer when the block could be resized in place, else null.
void* GlobalHeapResizeInPlace(void* block, size_t bytes);
void GlobalHeapFree(void* block);

// --- Files ------------------------------------------------------------------
// Paths are Windows paths; the POSIX side reads '\' as '/'. Each call leaves
// a Win32 error code for FileLastError when it fails (POSIX: errno mapped).

// A Win32 file HANDLE as an integer; InvalidFileHandle is INVALID_HANDLE_VALUE.
using FileHandle = intptr_t;
constexpr FileHandle InvalidFileHandle = -1;

// CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, no security, OPEN_EXISTING,
// FILE_ATTRIBUTE_NORMAL, no template). A folder cannot be opened.
FileHandle FileOpenRead(const char* path);
// CreateFileA(path, GENERIC_WRITE, no sharing, no security, CREATE_ALWAYS,
// FILE_ATTRIBUTE_NORMAL, no template).
FileHandle FileCreateWrite(const char* path);
// The same with OPEN_ALWAYS, then SetFilePointer(handle, 0, none, FILE_END),
// which is also called on an invalid handle.
FileHandle FileOpenAppend(const char* path);
// CloseHandle.
bool FileClose(FileHandle file);
// ReadFile / WriteFile of up to size bytes at the file pointer; *done gets
// the count moved.
bool FileRead(FileHandle file, void* data, uint32_t size, uint32_t* done);
bool FileWrite(FileHandle file, const void* data, uint32_t size, uint32_t* done);
// SetFilePointerEx with FILE_BEGIN (0), FILE_CURRENT (1) or FILE_END (2);
// newPosition may be null.
bool FileSeek(FileHandle file, int64_t distance, int origin, uint64_t* newPosition);
// GetFileSizeEx.
bool FileGetSize(FileHandle file, uint64_t* size);
// GetFileTime: the last write time as a FILETIME value (100 ns since 1601).
bool FileGetWriteTime(FileHandle file, uint64_t* fileTime);

constexpr uint32_t FileAttributeReadOnly = 0x1;
constexpr uint32_t FileAttributeSystem = 0x4;
constexpr uint32_t FileAttributeDirectory = 0x10;
constexpr uint32_t FileAttributeNormal = 0x80;
constexpr uint32_t InvalidFileAttributes = 0xFFFFFFFF;
// GetFileAttributesA; InvalidFileAttributes when the path cannot be read.
uint32_t FileGetAttributes(const char* path);
// The C library's _chmod(path, _S_IREAD | _S_IWRITE), _unlink(path) and
// _access(path, 6): true on success.
bool FileMakeReadWrite(const char* path);
bool FileUnlink(const char* path);
bool FileCanReadWrite(const char* path);
// GetLastError of the calling thread.
uint32_t FileLastError();

// --- File mapping -------------------------------------------------------------
// A read-only file-mapping object; null is none.
using FileMapping = void*;
// The multiple a view's offset must be of: the allocation granularity (64 KB);
// the POSIX side keeps the same rule.
constexpr uint64_t FileViewAlignment = 65536;
// CreateFileMappingW(file, no security, PAGE_READONLY, 0, 0, no name): the
// whole file; null on failure (an empty file cannot be mapped). The mapping
// keeps what it needs of the file, so the handle may be closed first.
FileMapping FileMappingCreate(FileHandle file);
// CloseHandle; nothing for null.
void FileMappingClose(FileMapping mapping);
// MapViewOfFile(mapping, FILE_MAP_READ, offset high, offset low, size): size
// (above 0) bytes from offset, which must be a multiple of FileViewAlignment
// and, with size, lie inside the file; null on failure.
const void* FileViewMap(FileMapping mapping, uint64_t offset, size_t size);
// UnmapViewOfFile of a view of that size; nothing for null.
void FileViewUnmap(const void* view, size_t size);

// --- Folders: listing and creation (banks) ------------------------------------
constexpr uint32_t FileAttributeReparsePoint = 0x400;

// What the listing tells of one name (WIN32_FIND_DATAA's attributes and name).
struct FolderEntry
{
  uint32_t attributes = 0;
  char name[260] = {};
};
// A listing in progress; null is none.
using FolderFind = void*;

// FindFirstFileA(pattern): the first match, or null when nothing matches or
// the folder cannot be read. The mask after the last separator takes '*' and
// '?', letters in any case ("*.*" matches every name). POSIX: a symbolic link
// is a reparse point; "." and ".." are listed as on Windows.
FolderFind FolderFindFirst(const char* pattern, FolderEntry* entry);
// FindNextFileA; false after the last match.
bool FolderFindNext(FolderFind find, FolderEntry* entry);
// FindClose; nothing for null.
void FolderFindClose(FolderFind find);
// CreateDirectoryA(path, no security attributes); false when it fails or the
// folder exists.
bool FolderCreate(const char* path);
} // namespace Platform
