/*
 * Implements the platform layer on Linux system calls and pthreads while keeping Win32 meanings
 * for handles, error codes and text conversion. A handle is a small heap box pointing to a
 * reference-counted object; setting an event, waiting and the end of a thread meet on that
 * object's mutex and condition. Files are descriptors kept above 0, and failures to open, read,
 * write or map are turned into Win32 codes in a per-thread variable that FileLastError reads. Both
 * text conversions push their output through one bounded sink, which can also just count. Some
 * calls need an order: CriticalSectionInit before any use of a section, and BindProcessMemoryInfo
 * before QueryProcessMemory.
 */
#include "Es/Platform/platform.hpp"

#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

// Files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

namespace Platform
{
void DebugOutput(const char* text)
{
  fputs(text, stderr);
}

// Asks the kernel for its own thread id, not the pthread_t. In the main thread this number equals
// getpid(), which ProcessAffinityMask relies on.
uint32_t CurrentThreadId()
{
  return static_cast<uint32_t>(syscall(SYS_gettid));
}

// Returns the value after the addition, so a counter going from 4 to 5 yields 5; AtomicDecrement
// likewise returns the new value.
int32_t AtomicIncrement(volatile int32_t* value)
{
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t AtomicDecrement(volatile int32_t* value)
{
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t AtomicExchange(volatile int32_t* value, int32_t newValue)
{
  return __atomic_exchange_n(value, newValue, __ATOMIC_SEQ_CST);
}

// Returns what was stored before the call, whether or not the swap happened, so the caller detects
// success by comparing the result with expected. With 3 stored and expected 3, newValue goes in
// and 3 comes back; with 5 stored, nothing changes and 5 comes back.
int32_t AtomicCompareExchange(volatile int32_t* value, int32_t newValue, int32_t expected)
{
  // On a mismatch the builtin writes the current value into expected; on a match expected already
  // equals the old value. Either way it holds the result.
  __atomic_compare_exchange_n(value, &expected, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}

int32_t AtomicLoad(const volatile int32_t* value)
{
  return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

void CpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// --- Code pages: UTF-8, and Windows-1252 standing in for the ANSI code page ---

namespace
{
// Windows-1252 0x80..0x9F; the five unassigned bytes map to themselves, as Windows does.
const char16_t Cp1252High[32] = {
  0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
  0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
  0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Only 0x80..0x9F need the table: 0x80 gives 0x20AC, while 0x41 and 0xE9 keep their value.
char16_t Cp1252ToUnit(unsigned char c)
{
  return c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : char16_t(c);
}

// Searches the table backwards and returns -1 when the unit has no byte. 0x20AC is found at index
// 0 and gives 0x80; the unit 0x0080 is neither in the direct ranges nor in the table, so it gives
// -1.
int UnitToCp1252(char16_t u)
{
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (int i = 0; i < 32; i++)
    if (Cp1252High[i] == u) return 0x80 + i;
  return -1;
}

// Appends to out (bounded); returns false once the output is full.
struct Sink
{
  char* out;
  // Capacity in elements of the type passed to Put, not in bytes. 0 means that nothing is written
  // and the elements are only counted.
  int size;
  int count = 0;
  bool overflow = false;
  // count serves as an index in units of T, so one sink must be fed a single element type. With
  // size 0 out is never touched, which lets callers ask for the needed length with a null buffer.
  template <class T> void Put(T v)
  {
    if (size > 0)
    {
      if (count >= size)
      {
        overflow = true;
        return;
      }
      reinterpret_cast<T*>(out)[count] = v;
    }
    count++;
  }
};

// Reports 0 on overflow even though the elements that fitted are already in the buffer.
int Finish(Sink& s)
{
  if (s.overflow) return 0; // ERROR_INSUFFICIENT_BUFFER
  return s.count;
}
} // namespace

// Converts length units, or up to and including the terminator when length is negative. Returns
// the number of bytes written, or needed if outSize is 0; null text, a negative size, an unknown
// code page and a full buffer all give 0.
int WideToMultiByte(unsigned codePage, const WChar16* text, int length, char* out, int outSize)
{
  if (!text || outSize < 0) return 0;
  if (length < 0)
  {
    length = 0;
    while (text[length]) length++;
    // The terminator is converted as well: "ab" has length 3 here and the output ends in a zero
    // byte. With an explicit length no terminator is added.
    length++;
  }
  Sink s{out, outSize};
  bool utf8 = codePage == CodePageUtf8;
  if (!utf8 && codePage != CodePageAnsi && codePage != 1252) return 0;
  for (int i = 0; i < length; i++)
  {
    uint32_t cp = text[i];
    if (!utf8)
    {
      // Each unit is converted on its own, so a surrogate pair becomes two question marks.
      int b = UnitToCp1252(char16_t(cp));
      s.Put<char>(char(b < 0 ? '?' : b));
      continue;
    }
    // The test of i + 1 against length comes before the read of the next unit, so a high surrogate
    // at the very end is not paired with anything beyond the text. It falls to the next branch and
    // becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
    {
      // Ten bits come from each half: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
      // which is then written as F0 9F 98 80.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (cp < 0x80)
      s.Put<char>(char(cp));
    else if (cp < 0x800)
    {
      s.Put<char>(char(0xC0 | (cp >> 6)));
      s.Put<char>(char(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
      s.Put<char>(char(0xE0 | (cp >> 12)));
      s.Put<char>(char(0x80 | ((cp >> 6) & 0x3F)));
      s.Put<char>(char(0x80 | (cp & 0x3F)));
    }
    else
    {
      s.Put<char>(char(0xF0 | (cp >> 18)));
      s.Put<char>(char(0x80 | ((cp >> 12) & 0x3F)));
      s.Put<char>(char(0x80 | ((cp >> 6) & 0x3F)));
      s.Put<char>(char(0x80 | (cp & 0x3F)));
    }
  }
  return Finish(s);
}

// The reverse of WideToMultiByte with the same rules for length, size and failure; outSize counts
// 16-bit units, not bytes.
int MultiByteToWide(unsigned codePage, const char* text, int length, WChar16* out, int outSize)
{
  if (!text || outSize < 0) return 0;
  if (length < 0) length = int(strlen(text)) + 1;
  Sink s{reinterpret_cast<char*>(out), outSize};
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  if (codePage != CodePageUtf8)
  {
    if (codePage != CodePageAnsi && codePage != 1252) return 0;
    for (int i = 0; i < length; i++) s.Put<char16_t>(Cp1252ToUnit(p[i]));
    return Finish(s);
  }
  for (int i = 0; i < length;)
  {
    unsigned c = p[i];
    // The number of continuation bytes promised by the lead byte: 0x41 gives 0, 0xC3 gives 1, 0xE2
    // gives 2, 0xF0 gives 3. A stray continuation byte such as 0x82 matches no pattern and gives
    // -1.
    int need = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    uint32_t cp = need == 0 ? c : need == 1 ? (c & 0x1F) : need == 2 ? (c & 0x0F) : (c & 0x07);
    int j = 1;
    bool bad = need < 0;
    for (; !bad && j <= need; j++)
    {
      // The length is tested first, so a sequence cut off by the end of the input is bad rather
      // than read past.
      if (i + j >= length || (p[i + j] & 0xC0) != 0x80)
      {
        bad = true;
        break;
      }
      cp = (cp << 6) | (p[i + j] & 0x3F);
    }
    // The smallest code point that may use each sequence length. It rejects overlong forms: C0 80
    // decodes to 0, which is below 0x80. need cannot be -1 when it is used as the index, because
    // bad is then already set.
    static const uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
    if (!bad && (cp < minimum[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) bad = true;
    if (bad)
    {
      s.Put<char16_t>(0xFFFD);
      // For E2 82 41 the loop stops at j = 2, so two bytes are replaced by one U+FFFD and 41 is
      // decoded next as a normal character. The step is at least 1, which guarantees that the loop
      // ends.
      i += j > 1 ? j : 1; // skip the lead byte and the continuation bytes it owned
      continue;
    }
    if (cp >= 0x10000)
    {
      // Splits into a surrogate pair: 0x1F600 becomes 0xF600, whose upper bits 0x3D give D83D and
      // lower bits 0x200 give DE00.
      cp -= 0x10000;
      s.Put<char16_t>(char16_t(0xD800 + (cp >> 10)));
      s.Put<char16_t>(char16_t(0xDC00 + (cp & 0x3FF)));
    }
    else
      s.Put<char16_t>(char16_t(cp));
    i += need + 1;
  }
  return Finish(s);
}

// malloc(0) may return null, so at least one byte is requested and null can only mean failure.
void* GlobalHeapAlloc(size_t bytes)
{
  return malloc(bytes ? bytes : 1);
}

// Nothing is reallocated: the call succeeds only if the block malloc handed out already has room
// for bytes. On null the old block is unchanged and still belongs to the caller; shrinking
// succeeds without giving memory back.
void* GlobalHeapResizeInPlace(void* block, size_t bytes)
{
  return block && bytes <= malloc_usable_size(block) ? block : nullptr;
}

void GlobalHeapFree(void* block)
{
  free(block);
}

// --- Threads and events: kernel objects made of a mutex and a condition ---------

namespace
{
// An event or a thread. Reference-counted: every handle holds one reference,
// a running thread one more, so a thread's exit code outlives both.
struct KernelObject
{
  enum Kind
  {
    EventKind,
    ThreadKind
  };
  explicit KernelObject(Kind k, bool autoReset) : kind(k), autoReset(autoReset)
  {
    pthread_mutex_init(&mutex, nullptr);
    pthread_cond_init(&cond, nullptr);
  }
  ~KernelObject()
  {
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
  }
  // Drops one reference and deletes the object with the last one. The acquire-release order makes
  // what other owners wrote visible before the destructor runs.
  void Release()
  {
    if (__atomic_sub_fetch(&refs, 1, __ATOMIC_ACQ_REL) == 0) delete this;
  }
  // The flag changes under the mutex, so a waiter cannot miss the signal between testing it and
  // going to sleep.
  void Signal(bool value)
  {
    pthread_mutex_lock(&mutex);
    signalled = value;
    if (value) pthread_cond_broadcast(&cond);
    pthread_mutex_unlock(&mutex);
  }

  const Kind kind;
  // When set, a successful HandleWait clears the signal again. Threads have it false, so once
  // ended they satisfy any number of waits.
  const bool autoReset;
  // The initial reference belongs to whoever created the object and normally passes to its first
  // handle.
  int32_t refs = 1;
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool signalled = false; // a thread: it has ended
  // Threads only.
  uint32_t exitCode = ThreadStillActive;
  uint32_t tid = 0;
  // The condition ThreadCreate waits for. It is a flag of its own because a condition wait can
  // wake without cause.
  bool started = false;
  ThreadRoutine routine = nullptr;
  void* parameter = nullptr;
};

// A handle: one box per open handle, so closing one never affects a duplicate.
struct HandleBox
{
  KernelObject* object;
};

// Counts handle boxes, not objects, so an event with one duplicate counts as two.
constinit int32_t OpenHandles = 0;

// The new box takes over a reference the caller already holds. If it returns null the caller still
// owns that reference and must release it.
Handle NewHandle(KernelObject* object)
{
  auto* box = new (std::nothrow) HandleBox{object};
  if (box) __atomic_add_fetch(&OpenHandles, 1, __ATOMIC_RELAXED);
  return box;
}

// Returns null for a null handle or one of the wrong kind, so EventSet on a thread handle fails
// instead of marking the thread as ended.
KernelObject* ObjectOf(Handle handle, KernelObject::Kind kind)
{
  if (!handle) return nullptr;
  KernelObject* object = static_cast<HandleBox*>(handle)->object;
  return object->kind == kind ? object : nullptr;
}

// Stores the exit code and the ended flag under one lock, so whoever wakes from HandleWait reads
// the final code.
void FinishThread(KernelObject* thread, uint32_t code)
{
  pthread_mutex_lock(&thread->mutex);
  thread->exitCode = code;
  thread->signalled = true;
  pthread_cond_broadcast(&thread->cond);
  pthread_mutex_unlock(&thread->mutex);
  // Must follow the unlock: this may be the last reference, and deleting the object destroys the
  // mutex.
  thread->Release();
}

// The calling thread's object: set for threads started here; made on demand
// for any other thread, and marked ended when that thread ends.
thread_local KernelObject* SelfThread = nullptr;
struct OtherThread
{
  KernelObject* object = nullptr;
  ~OtherThread()
  {
    // Runs from the thread_local destructor at thread end. It gives up the reference the thread
    // itself held and reports exit code 0, since no routine's result is available here.
    if (object) FinishThread(object, 0);
  }
};
thread_local OtherThread ForeignThread;

// Entry point of threads made by ThreadCreate. It publishes the id first, because the creator is
// blocked until started is set, then runs the routine and reports its result.
void* ThreadStart(void* arg)
{
  auto* self = static_cast<KernelObject*>(arg);
  pthread_mutex_lock(&self->mutex);
  self->tid = CurrentThreadId();
  self->started = true;
  pthread_cond_broadcast(&self->cond);
  pthread_mutex_unlock(&self->mutex);
  // Set before the routine runs, so ThreadCurrentDuplicate inside it refers to the same object as
  // the creator's handle.
  SelfThread = self;
  uint32_t code = self->routine(self->parameter);
  // Cleared before FinishThread, which may delete the object; the pointer must not outlive it.
  SelfThread = nullptr;
  FinishThread(self, code);
  return nullptr;
}
} // namespace

// The event starts unsignalled. If no handle can be made, the creation reference is released,
// which deletes the event.
Handle EventCreate(bool manualReset)
{
  auto* event = new (std::nothrow) KernelObject(KernelObject::EventKind, !manualReset);
  if (!event) return nullptr;
  Handle handle = NewHandle(event);
  if (!handle) event->Release();
  return handle;
}

bool EventSet(Handle handle)
{
  KernelObject* event = ObjectOf(handle, KernelObject::EventKind);
  if (!event) return false;
  event->Signal(true);
  return true;
}

bool EventReset(Handle handle)
{
  KernelObject* event = ObjectOf(handle, KernelObject::EventKind);
  if (!event) return false;
  event->Signal(false);
  return true;
}

// Waits without a time limit for an event to be set or a thread to end. Returns false only for a
// null handle.
bool HandleWait(Handle handle)
{
  if (!handle) return false;
  KernelObject* object = static_cast<HandleBox*>(handle)->object;
  pthread_mutex_lock(&object->mutex);
  while (!object->signalled) pthread_cond_wait(&object->cond, &object->mutex);
  // Done while the mutex is still held. EventSet wakes all waiters, but the first one through
  // clears the flag and the others find it false and sleep on, so one set of an auto-reset event
  // admits one waiter.
  if (object->autoReset) object->signalled = false;
  pthread_mutex_unlock(&object->mutex);
  return true;
}

// The new handle shares the object but is closed separately. The given handle must stay open
// during the call, as its reference keeps the object alive until the new one is counted.
Handle HandleDuplicate(Handle handle)
{
  if (!handle) return nullptr;
  KernelObject* object = static_cast<HandleBox*>(handle)->object;
  __atomic_add_fetch(&object->refs, 1, __ATOMIC_RELAXED);
  Handle copy = NewHandle(object);
  if (!copy) object->Release();
  return copy;
}

// Each handle may be closed just once, because its box is deleted here. Closing the last handle of
// a running thread does not stop it; the thread's own reference keeps the object.
void HandleClose(Handle handle)
{
  if (!handle) return;
  auto* box = static_cast<HandleBox*>(handle);
  box->object->Release();
  delete box;
  __atomic_sub_fetch(&OpenHandles, 1, __ATOMIC_RELAXED);
}

int OpenHandleCount()
{
  return __atomic_load_n(&OpenHandles, __ATOMIC_RELAXED);
}

// Builds the object and its handle before the native thread, so running out of memory is found
// while nothing is running yet. Returns null on failure, and then *id is left alone.
Handle ThreadCreate(size_t stackSize, ThreadRoutine routine, void* parameter, uint32_t* id)
{
  if (!routine) return nullptr;
  auto* thread = new (std::nothrow) KernelObject(KernelObject::ThreadKind, false);
  if (!thread) return nullptr;
  thread->routine = routine;
  thread->parameter = parameter;
  Handle handle = NewHandle(thread);
  if (!handle)
  {
    thread->Release();
    return nullptr;
  }
  pthread_attr_t attr;
  bool ok = pthread_attr_init(&attr) == 0;
  // Detached because nobody joins: the end of the thread is seen through the object, and the
  // native resources are freed by the system.
  if (ok) ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
  if (ok && stackSize > 0)
  {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t size = stackSize < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : stackSize;
    // Rounds up to whole pages, since the stack size call may refuse other values. With 4096-byte
    // pages 20000 becomes 5 pages, 20480.
    size = (size + page - 1) / page * page;
    ok = pthread_attr_setstacksize(&attr, size) == 0;
  }
  // The running thread's reference.
  thread->refs = 2;
  pthread_t native;
  // The count must already be 2 here: the new thread can finish and release its reference before
  // pthread_create returns.
  if (ok) ok = pthread_create(&native, &attr, ThreadStart, thread) == 0;
  pthread_attr_destroy(&attr);
  if (!ok)
  {
    // No thread took its reference, so the count goes back to the handle's alone and HandleClose
    // then deletes the object.
    thread->refs = 1;
    HandleClose(handle);
    return nullptr;
  }
  // CreateThread gives the id at once.
  pthread_mutex_lock(&thread->mutex);
  while (!thread->started) pthread_cond_wait(&thread->cond, &thread->mutex);
  // Even if the thread has already ended, the object is still valid here through the handle's
  // reference.
  uint32_t tid = thread->tid;
  pthread_mutex_unlock(&thread->mutex);
  if (id) *id = tid;
  return handle;
}

// Gives a handle to the calling thread that other threads can wait on. The caller must close it.
Handle ThreadCurrentDuplicate()
{
  KernelObject* self = SelfThread;
  if (!self)
  {
    if (!ForeignThread.object)
    {
      auto* thread = new (std::nothrow) KernelObject(KernelObject::ThreadKind, false);
      if (!thread) return nullptr;
      thread->tid = CurrentThreadId();
      thread->started = true;
      // The object's first reference goes to ForeignThread and is released when the thread ends;
      // the handle gets one of its own below. Later calls from this thread reuse the object.
      ForeignThread.object = thread;
    }
    self = ForeignThread.object;
  }
  __atomic_add_fetch(&self->refs, 1, __ATOMIC_RELAXED);
  Handle handle = NewHandle(self);
  if (!handle) self->Release();
  return handle;
}

// Does not wait: a thread that is still running yields ThreadStillActive. Returns false for null
// and for event handles.
bool ThreadExitCode(Handle handle, uint32_t* exitCode)
{
  KernelObject* thread = ObjectOf(handle, KernelObject::ThreadKind);
  if (!thread) return false;
  pthread_mutex_lock(&thread->mutex);
  uint32_t code = thread->exitCode;
  pthread_mutex_unlock(&thread->mutex);
  if (exitCode) *exitCode = code;
  return true;
}

bool ThreadSetPriority(Handle handle, int priority)
{
  // Any Win32 value SetThreadPriority accepts.
  bool valid = (priority >= -2 && priority <= 2) || priority == -15 || priority == 15;
  return valid && ObjectOf(handle, KernelObject::ThreadKind) != nullptr;
}

void* AtomicExchangePointer(void* volatile* target, void* newValue)
{
  return __atomic_exchange_n(target, newValue, __ATOMIC_SEQ_CST);
}

// Returns the old pointer in both cases, by the same use of expected as in AtomicCompareExchange.
void* AtomicCompareExchangePointer(void* volatile* target, void* newValue, void* expected)
{
  __atomic_compare_exchange_n(target, &expected, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}

// The section is raw bytes in which a pthread mutex is built, so size and alignment are checked at
// compile time.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CriticalSectionStorage::bytes));
static_assert(alignof(pthread_mutex_t) <= alignof(CriticalSectionStorage));

static pthread_mutex_t* Section(CriticalSectionStorage& section)
{
  return reinterpret_cast<pthread_mutex_t*>(section.bytes);
}

void CriticalSectionInit(CriticalSectionStorage& section)
{
  // Recursive, as a critical section is.
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  // Placement new starts the mutex's life inside the bytes. The section must not be copied or
  // moved afterwards, since a pthread mutex is tied to its address.
  pthread_mutex_init(new (section.bytes) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

// No thread may hold or be waiting for the section at this point.
void CriticalSectionDelete(CriticalSectionStorage& section)
{
  pthread_mutex_destroy(Section(section));
}

void CriticalSectionEnter(CriticalSectionStorage& section)
{
  pthread_mutex_lock(Section(section));
}

// Returns at once. The thread that already owns the section succeeds again, and every success
// needs its own CriticalSectionLeave.
bool CriticalSectionTryEnter(CriticalSectionStorage& section)
{
  return pthread_mutex_trylock(Section(section)) == 0;
}

void CriticalSectionLeave(CriticalSectionStorage& section)
{
  pthread_mutex_unlock(Section(section));
}

// --- Profiling timer and memory figures ---------------------------------------

uint64_t TimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  // Without a cycle counter the ticks are the nanoseconds of the monotonic clock.
  return uint64_t(PerformanceCounter());
#endif
}

bool HasInvariantTimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // Leaf 0x80000000 reports the highest extended leaf; the one queried next exists only if that
  // reaches 0x80000007.
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000007u) return false;
  __cpuid(0x80000007u, a, b, c, d);
  // Bit 8 of EDX says that the counter runs at a constant rate whatever the processor's clock
  // speed or power state.
  return (d >> 8) & 1;
#else
  return false;
#endif
}

// Nanoseconds of a clock that does not jump when the system time is set: 2 s and 500 ns give
// 2000000500. Only differences are meaningful, and 0 means the clock could not be read.
int64_t PerformanceCounter()
{
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t PerformanceCounterFrequency()
{
  return 1000000000;
}

namespace
{
// sched_getaffinity of a thread (0: the calling one) as a mask of the first
// processors.
uintptr_t ThreadAffinity(pid_t thread)
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(thread, sizeof(set), &set) != 0) return 0;
  uintptr_t mask = 0;
  // One bit per processor, as many as fit the mask: processors 0 and 2 give 5. On a 64-bit build
  // processors from 64 up are left out.
  for (int i = 0; i < int(8 * sizeof(mask)); i++)
    if (CPU_ISSET(i, &set)) mask |= uintptr_t(1) << i;
  return mask;
}
} // namespace

// Linux has no process mask: the main thread's stands for it, so that a
// thread that narrowed its own mask does not narrow this one.
uintptr_t ProcessAffinityMask()
{
  return ThreadAffinity(getpid());
}

uintptr_t CurrentThreadAffinity()
{
  return ThreadAffinity(0);
}

// Mask 5 allows processors 0 and 2. An empty mask is refused without a system call.
bool SetCurrentThreadAffinity(uintptr_t mask)
{
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < int(8 * sizeof(mask)); i++)
    if (mask & (uintptr_t(1) << i)) CPU_SET(i, &set);
  return mask != 0 && sched_setaffinity(0, sizeof(set), &set) == 0;
}

void SleepMilliseconds(uint32_t milliseconds)
{
  // 1500 ms is split into 1 s and 500000000 ns, because nanosleep rejects a nanosecond part of a
  // full second or more.
  timespec wait{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000};
  // When a signal interrupts the sleep, nanosleep stores the remaining time in wait, so the next
  // round sleeps only for the rest.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR)
  {
  }
}

namespace
{
// As on Windows: no figures before the binding.
constinit bool MemoryInfoBound = false;
} // namespace

bool BindProcessMemoryInfo()
{
  MemoryInfoBound = access("/proc/self/status", R_OK) == 0;
  return MemoryInfoBound;
}

// Reads the figures afresh on each call. On failure the outputs are untouched; either pointer may
// be null.
bool QueryProcessMemory(size_t* workingSet, size_t* pagefileUsage)
{
  if (!MemoryInfoBound) return false;
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return false;
  // Sizes in kB: resident set, and private data (what a pagefile would back).
  unsigned long long rss = 0, data = 0;
  bool haveRss = false, haveData = false;
  char line[256];
  while (fgets(line, sizeof(line), f))
  {
    if (strncmp(line, "VmRSS:", 6) == 0) haveRss = sscanf(line + 6, "%llu", &rss) == 1;
    else if (strncmp(line, "VmData:", 7) == 0) haveData = sscanf(line + 7, "%llu", &data) == 1;
  }
  fclose(f);
  // Both lines must have been found and parsed, so the caller never gets one figure without the
  // other.
  if (!haveRss || !haveData) return false;
  if (workingSet) *workingSet = size_t(rss * 1024);
  if (pagefileUsage) *pagefileUsage = size_t(data * 1024);
  return true;
}

// --- Files: descriptors standing in for Win32 file handles ---------------------

namespace
{
// Holds the Win32 code of this thread's last recorded failure. Successful calls do not reset it,
// so it means something only right after a failure.
thread_local uint32_t LastFileError = 0;

// Turns backslashes into slashes, so "bin\a.txt" becomes "bin/a.txt". A null path becomes an empty
// one.
std::string NativePath(const char* path)
{
  std::string native(path ? path : "");
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

// The Win32 code the same failure gives on Windows.
uint32_t Win32Error(int error)
{
  switch (error)
  {
    case ENOENT: return 2;            // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;           // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE: return 4;            // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EISDIR: return 5;            // ERROR_ACCESS_DENIED
    case EBADF: return 6;             // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;            // ERROR_NOT_ENOUGH_MEMORY
    case EROFS: return 19;            // ERROR_WRITE_PROTECT
    case EBUSY:
    case ETXTBSY: return 32;          // ERROR_SHARING_VIOLATION
    case EEXIST: return 80;           // ERROR_FILE_EXISTS
    case EINVAL: return 87;           // ERROR_INVALID_PARAMETER
    case ENOSPC:
    case EDQUOT: return 112;          // ERROR_DISK_FULL
    case ENAMETOOLONG: return 206;    // ERROR_FILENAME_EXCED_RANGE
    case EIO: return 1117;            // ERROR_IO_DEVICE
    default: return 31;               // ERROR_GEN_FAILURE
  }
}

void SetFileError(int error)
{
  LastFileError = Win32Error(error);
}

// Windows tells a missing file from a missing folder on the way to it.
void SetOpenError(int error, const std::string& path)
{
  SetFileError(error);
  if (error != ENOENT) return;
  size_t slash = path.find_last_of('/');
  // Without a slash the folder is the current one, and with the only slash in front it is the
  // root; code 2 stands in both cases.
  if (slash == std::string::npos || slash == 0) return;
  struct stat st;
  // For "a/b/c.txt" the folder "a/b" is examined: if it is missing or not a folder the code
  // becomes 3, otherwise it stays 2.
  if (stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) LastFileError = 3;
}

// Returns -1 for 0, negative values and anything beyond int, which callers report as EBADF.
int Descriptor(FileHandle file)
{
  return file > 0 && file <= INT_MAX ? int(file) : -1;
}

// 0 stands for "no handle" in the libraries: never hand out descriptor 0.
FileHandle Opened(int fd)
{
  if (fd == 0)
  {
    // Asks for the lowest free descriptor from 1 up, after which the original 0 can be closed.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    if (moved < 0)
    {
      SetFileError(errno);
      return InvalidFileHandle;
    }
    fd = moved;
  }
  return FileHandle(fd);
}

// Creates the file if it is missing, with rights limited by the process umask. flags decides what
// happens to existing content: O_TRUNC empties it, 0 keeps it.
FileHandle OpenForWrite(const char* path, int flags)
{
  std::string native = NativePath(path);
  int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0)
  {
    SetOpenError(errno, native);
    return InvalidFileHandle;
  }
  return Opened(fd);
}
} // namespace

FileHandle FileOpenRead(const char* path)
{
  std::string native = NativePath(path);
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
  {
    SetOpenError(errno, native);
    return InvalidFileHandle;
  }
  struct stat st;
  // open accepts a folder for reading, so it is turned away here with the access-denied code.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
  {
    close(fd);
    SetFileError(EISDIR);
    return InvalidFileHandle;
  }
  return Opened(fd);
}

FileHandle FileCreateWrite(const char* path)
{
  return OpenForWrite(path, O_TRUNC);
}

// The position is moved to the end once, at opening. O_APPEND is not used, so a later FileSeek can
// direct writes to earlier parts of the file.
FileHandle FileOpenAppend(const char* path)
{
  FileHandle file = OpenForWrite(path, 0);
  if (file != InvalidFileHandle && lseek(Descriptor(file), 0, SEEK_END) < 0) SetFileError(errno);
  return file;
}

bool FileClose(FileHandle file)
{
  int fd = Descriptor(file);
  if (fd < 0 || close(fd) != 0)
  {
    SetFileError(fd < 0 ? EBADF : errno);
    return false;
  }
  return true;
}

// Repeats read until size bytes have arrived, since one call may return fewer. With 60 bytes left
// and 100 asked for, it returns true with *done = 60.
bool FileRead(FileHandle file, void* data, uint32_t size, uint32_t* done)
{
  int fd = Descriptor(file);
  uint32_t total = 0;
  bool ok = fd >= 0;
  if (!ok) SetFileError(EBADF);
  while (ok && total < size)
  {
    ssize_t n = read(fd, static_cast<char*>(data) + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
    {
      SetFileError(errno);
      ok = false;
    }
    // 0 means the end of the file, which is not an error: ok stays true.
    if (n <= 0) break;
    total += uint32_t(n);
  }
  if (done) *done = ok ? total : 0;
  return ok;
}

bool FileWrite(FileHandle file, const void* data, uint32_t size, uint32_t* done)
{
  int fd = Descriptor(file);
  uint32_t total = 0;
  bool ok = fd >= 0;
  if (!ok) SetFileError(EBADF);
  while (ok && total < size)
  {
    ssize_t n = write(fd, static_cast<const char*>(data) + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
    {
      // A write that takes nothing without an error is reported as a full disk; going round again
      // could loop forever.
      SetFileError(n < 0 ? errno : ENOSPC);
      ok = false;
      break;
    }
    total += uint32_t(n);
  }
  // WriteFile reports the bytes it wrote before the failure.
  if (done) *done = total;
  return ok;
}

// origin uses the Win32 numbering: 0 from the start, 1 from the current position, 2 from the end.
// Other values are refused as an invalid parameter.
bool FileSeek(FileHandle file, int64_t distance, int origin, uint64_t* newPosition)
{
  int fd = Descriptor(file);
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (fd < 0 || whence < 0)
  {
    SetFileError(fd < 0 ? EBADF : EINVAL);
    return false;
  }
  off_t moved = lseek(fd, off_t(distance), whence);
  if (moved < 0)
  {
    SetFileError(errno);
    return false;
  }
  if (newPosition) *newPosition = uint64_t(moved);
  return true;
}

bool FileGetSize(FileHandle file, uint64_t* size)
{
  struct stat st;
  int fd = Descriptor(file);
  if (fd < 0 || fstat(fd, &st) != 0)
  {
    SetFileError(fd < 0 ? EBADF : errno);
    return false;
  }
  *size = uint64_t(st.st_size);
  return true;
}

namespace
{
// A mapping keeps its own descriptor, as a Windows mapping keeps the file.
struct PosixMapping
{
  int fd;
  // The file's size when the mapping was created; FileViewMap checks views against this value.
  uint64_t size;
};
} // namespace

FileMapping FileMappingCreate(FileHandle file)
{
  struct stat st;
  int fd = Descriptor(file);
  if (fd < 0 || fstat(fd, &st) != 0)
  {
    SetFileError(fd < 0 ? EBADF : errno);
    return nullptr;
  }
  if (st.st_size == 0)
  {
    LastFileError = 1006; // ERROR_FILE_INVALID
    return nullptr;
  }
  // The duplicate lets the caller close its file handle while the mapping stays usable.
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  if (own < 0)
  {
    SetFileError(errno);
    return nullptr;
  }
  auto* mapping = new (std::nothrow) PosixMapping{own, uint64_t(st.st_size)};
  if (!mapping)
  {
    close(own);
    LastFileError = 8; // ERROR_NOT_ENOUGH_MEMORY
  }
  return mapping;
}

// Views already mapped remain valid after this, because mmap does not need the descriptor once it
// has returned.
void FileMappingClose(FileMapping mapping)
{
  if (!mapping) return;
  auto* m = static_cast<PosixMapping*>(mapping);
  close(m->fd);
  delete m;
}

const void* FileViewMap(FileMapping mapping, uint64_t offset, size_t size)
{
  auto* m = static_cast<PosixMapping*>(mapping);
  if (!m || size == 0)
  {
    LastFileError = 87; // ERROR_INVALID_PARAMETER
    return nullptr;
  }
  if (offset % FileViewAlignment != 0)
  {
    LastFileError = 1132; // ERROR_MAPPED_ALIGNMENT
    return nullptr;
  }
  // Windows refuses a view past the mapping; mmap would map it and fault on use.
  if (offset > m->size || size > m->size - offset || offset > uint64_t(INT64_MAX))
  {
    LastFileError = 5; // ERROR_ACCESS_DENIED
    return nullptr;
  }
  // Comparing size with m->size - offset avoids the sum offset + size, which could wrap; the
  // offset test before it keeps that difference from going below zero.
  void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, m->fd, off_t(offset));
  if (view == MAP_FAILED)
  {
    SetFileError(errno);
    return nullptr;
  }
  return view;
}

// munmap needs the length, so size must be the one given to FileViewMap.
void FileViewUnmap(const void* view, size_t size)
{
  if (view) munmap(const_cast<void*>(view), size);
}

// Shifts the start from 1970 back to 1601 by adding 11644473600 seconds, then counts in 100 ns
// steps. The start of 1970 gives 116444736000000000.
bool FileGetWriteTime(FileHandle file, uint64_t* fileTime)
{
  struct stat st;
  int fd = Descriptor(file);
  if (fd < 0 || fstat(fd, &st) != 0)
  {
    SetFileError(fd < 0 ? EBADF : errno);
    return false;
  }
  // 100 ns steps since 1601.
  *fileTime = (uint64_t(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(st.st_mtim.tv_nsec) / 100;
  return true;
}

// Links are followed. A folder is reported as a folder whatever its permissions.
uint32_t FileGetAttributes(const char* path)
{
  struct stat st;
  if (stat(NativePath(path).c_str(), &st) != 0)
  {
    SetFileError(errno);
    return InvalidFileAttributes;
  }
  if (S_ISDIR(st.st_mode)) return FileAttributeDirectory;
  // Windows' read-only mark is a flag of the file, not a permission of the caller.
  return (st.st_mode & S_IWUSR) ? FileAttributeNormal : FileAttributeReadOnly;
}

bool FileMakeReadWrite(const char* path)
{
  std::string native = NativePath(path);
  struct stat st;
  // The present mode is read first so that only the owner's read and write bits are added: 0444
  // becomes 0644. The mask drops the file type bits, which chmod does not take.
  if (stat(native.c_str(), &st) != 0 || chmod(native.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0)
  {
    SetFileError(errno);
    return false;
  }
  return true;
}

bool FileUnlink(const char* path)
{
  if (unlink(NativePath(path).c_str()) != 0)
  {
    SetFileError(errno);
    return false;
  }
  return true;
}

// Only answers yes or no; a refusal is not recorded for FileLastError.
bool FileCanReadWrite(const char* path)
{
  return access(NativePath(path).c_str(), R_OK | W_OK) == 0;
}

uint32_t FileLastError()
{
  return LastFileError;
}

// --- Folders: listing and creation (banks) ------------------------------------

namespace
{
struct FolderListing
{
  DIR* dir = nullptr;
  std::string folder; // with its trailing '/', or empty for the current folder
  std::string mask;
};

// Folds only A to Z, independent of the locale; bytes of UTF-8 letters compare exactly.
char FoldCase(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Windows masks: '*' any run, '?' one character, letters in any case.
bool MaskMatches(const char* mask, const char* name)
{
  // star is the last '*' seen, and resume is the place in name where the text after it was last
  // tried.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name)
  {
    if (*mask == '*')
    {
      star = mask++;
      resume = name;
    }
    else if (*mask == '?' || (*mask && FoldCase(*mask) == FoldCase(*name)))
    {
      ++mask;
      ++name;
    }
    else if (star)
    {
      // On a mismatch the last '*' swallows one more character and matching restarts after it. For
      // "a*c" and "abcc" it first takes "b", fails on the leftover "c", then takes "bc" and
      // matches.
      mask = star + 1;
      name = ++resume;
    }
    else return false;
  }
  while (*mask == '*') ++mask;
  // Trailing stars may match nothing; anything else left in the mask means the name was too short.
  return *mask == 0;
}

// Continues from where the folder stream stands, so first and next calls share it. "." and ".."
// are returned too if the mask matches them.
bool NextMatch(FolderListing* listing, FolderEntry* entry)
{
  while (dirent* found = readdir(listing->dir))
  {
    size_t length = strlen(found->d_name);
    // Names that do not fit with their terminator are skipped rather than cut, as a shortened name
    // would not open.
    if (length >= sizeof(entry->name) || !MaskMatches(listing->mask.c_str(), found->d_name)) continue;
    std::string path = listing->folder + found->d_name;
    struct stat st;
    uint32_t attributes = 0;
    // lstat looks at the link itself and stat at its target, so a link to a folder carries both
    // flags.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) attributes |= FileAttributeReparsePoint;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) attributes |= FileAttributeDirectory;
    if (attributes == 0) attributes = FileAttributeNormal;
    entry->attributes = attributes;
    memcpy(entry->name, found->d_name, length + 1);
    return true;
  }
  return false;
}
} // namespace

FolderFind FolderFindFirst(const char* pattern, FolderEntry* entry)
{
  std::string native = NativePath(pattern);
  auto* listing = new (std::nothrow) FolderListing();
  if (!listing) return nullptr;
  size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) listing->mask = native;
  else
  {
    listing->folder = native.substr(0, slash + 1);
    listing->mask = native.substr(slash + 1);
  }
  // "*.*" also matches names without a dot, as on Windows.
  if (listing->mask == "*.*") listing->mask = "*";
  listing->dir = opendir(listing->folder.empty() ? "." : listing->folder.c_str());
  if (!listing->dir)
  {
    SetFileError(errno);
    delete listing;
    return nullptr;
  }
  // If nothing matches, the listing is closed here, so a null result needs no FolderFindClose.
  if (!NextMatch(listing, entry))
  {
    LastFileError = 2; // ERROR_FILE_NOT_FOUND
    closedir(listing->dir);
    delete listing;
    return nullptr;
  }
  return listing;
}

// The end of the listing does not close it; FolderFindClose is still due.
bool FolderFindNext(FolderFind find, FolderEntry* entry)
{
  if (!find) return false;
  if (NextMatch(static_cast<FolderListing*>(find), entry)) return true;
  LastFileError = 18; // ERROR_NO_MORE_FILES
  return false;
}

void FolderFindClose(FolderFind find)
{
  if (!find) return;
  auto* listing = static_cast<FolderListing*>(find);
  closedir(listing->dir);
  delete listing;
}

// Creates the last level only, so the parent must exist. A folder that is already there counts as
// failure, with code 80.
bool FolderCreate(const char* path)
{
  if (mkdir(NativePath(path).c_str(), 0777) != 0)
  {
    SetFileError(errno);
    return false;
  }
  return true;
}
} // namespace Platform
