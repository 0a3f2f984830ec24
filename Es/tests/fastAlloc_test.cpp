/*
 * Checks a pool allocator that carves chunks into equal elements, each with one word in front of
 * the caller's data. That word leads back to the chunk while the element is in use and becomes a
 * free-list link once it is freed; the helpers rely on this layout. Expected reference counts are
 * the owner's one plus one per live element. Where messages matter, the capture is set up before
 * the allocator, so construction is covered too. The last tests cover the program-wide registry
 * that FastCAlloc objects join.
 */
#include "Es/Memory/fastAlloc.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr bool Is32Bit = sizeof(void*) == 4;
constexpr int Word = int(sizeof(void*));

std::string Format(const char* format, ...) KV_PRINTF(1, 2);
std::string Format(const char* format, ...)
{
  char buffer[256];
  va_list arg;
  va_start(arg, format);
  vsnprintf(buffer, sizeof(buffer), format, arg);
  va_end(arg);
  return buffer;
}

void** ElementOf(void* data)
{
  return static_cast<void**>(data) - 1;
}

// Holds only while the element is allocated. After Free the same word is a free-list link, so a
// test must go through an element still in use or fetch the chunk beforehand.
FastAlloc::Chunk* ChunkOf(void* data)
{
  return static_cast<FastAlloc::Chunk*>(ElementOf(data)[0]);
}

class NoMemoryAlloc : public FastAlloc
{
public:
  using FastAlloc::FastAlloc;

protected:
  Chunk* NewChunk() override { return nullptr; }
};
} // namespace

// --- Geometry ---------------------------------------------------------------------

TEST(FastAllocGeometry, ChunkHeaderIsSixFields)
{
  if (Is32Bit)
  {
    EXPECT_EQ(sizeof(FastAlloc::Chunk), 24u);
  }
  EXPECT_EQ(sizeof(FastAlloc::Chunk) % sizeof(void*), 0u);
}

struct ElementCase
{
  int requested;
  int size32, size64;
};

class FastAllocElementSize : public testing::TestWithParam<ElementCase>
{
};

// The size is the request plus one word, rounded up to whole words, with two words as the minimum.
// For 9 bytes that is 9 + 4 = 13, so 16 with 4-byte words, and 9 + 8 = 17, so 24 with 8-byte
// words.
TEST_P(FastAllocElementSize, OneWordMoreAtLeastTwoWordsAligned)
{
  FastAlloc alloc(GetParam().requested, "size");
  EXPECT_EQ(alloc.ElementSize(), Is32Bit ? GetParam().size32 : GetParam().size64);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FastAllocElementSize,
                         testing::Values(ElementCase{0, 8, 16}, ElementCase{1, 8, 16}, ElementCase{4, 8, 16},
                                         ElementCase{5, 12, 16}, ElementCase{9, 16, 24}, ElementCase{30, 36, 40},
                                         ElementCase{100, 104, 112}));

TEST(FastAllocGeometry, AutomaticPageDoublesUntilAtMostATwentiethIsUnused)
{
  FastAlloc alloc(2100, "big");
  // With 4-byte words an element takes 2104 bytes. A page of 16384 would hold 7 and leave 1656
  // unused, above a twentieth of it (819); 32768 holds 15 and leaves 1208, below its twentieth
  // (1638).
  EXPECT_EQ(alloc.ChunkSize(), 32768);
  EXPECT_EQ(alloc.ElementsPerChunk(), 15);
  if (Is32Bit)
  {
    EXPECT_EQ(32768 - 15 * alloc.ElementSize(), 1208);
  }
}

TEST(FastAllocGeometry, ExplicitPageIsKept)
{
  FastAlloc alloc(2100, "page", 0, 4096);
  EXPECT_EQ(alloc.ChunkSize(), 4096);
  EXPECT_EQ(alloc.ElementsPerChunk(), 1);
}

TEST(FastAllocGeometry, EveryAutomaticPageMeetsTheRule)
{
  for (int size : {1, 7, 60, 100, 333, 1000, 2100, 4000, 5000, 9000})
  {
    for (bool listed : {false, true})
    {
      // The listed kind is deleted through a FastAlloc pointer, so the base needs a virtual
      // destructor for FastCAlloc to leave the registry.
      std::unique_ptr<FastAlloc> alloc =
        listed ? std::make_unique<FastCAlloc>(size, "rule") : std::make_unique<FastAlloc>(size, "rule");
      int page = alloc->ChunkSize(), n = alloc->ElementsPerChunk(), s = alloc->ElementSize();
      EXPECT_GE(n, 1) << size;
      // Multiplying the rest by 20 avoids a rounded division, and the 64-bit type keeps the
      // product from overflowing. The chunk header counts as unused here, since only the elements
      // are subtracted.
      EXPECT_LE(int64_t(page - n * s) * 20, page) << size;
      EXPECT_LE(int(sizeof(FastAlloc::Chunk)) + (listed ? 12 : 0) + n * s, page) << size;
      EXPECT_EQ(page % 4096, 0) << size;
    }
  }
}

TEST(FastAllocGeometry, PageTooSmallForOneElementStillHoldsOne)
{
  FastAlloc alloc(100, "tiny", 0, 64);
  EXPECT_EQ(alloc.ElementsPerChunk(), 1);
  EXPECT_GE(alloc.ChunkSize(), int(sizeof(FastAlloc::Chunk)) + alloc.ElementSize());
  void* a = alloc.Alloc();
  void* b = alloc.Alloc();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  memset(a, 1, 100);
  memset(b, 2, 100);
  EXPECT_EQ(alloc.FullChunks(), 2);
  alloc.Free(a);
  alloc.Free(b);
  EXPECT_EQ(alloc.RefCount(), 1);
}

struct OversizeCase
{
  int size;
  int pageSize;
};

class FastAllocOversize : public testing::TestWithParam<OversizeCase>
{
};

// Pages of 2 GiB (100 MB elements) and 8 GiB (256 MiB) do not fit the 32-bit
// chunk size: refused, and nothing is ever written.
TEST_P(FastAllocOversize, IsReportedAndAllocatesNothing)
{
  CaptureAppFrame capture;
  {
    FastAlloc alloc(GetParam().size, "huge", 0, GetParam().pageSize);
    EXPECT_EQ(alloc.Alloc(), nullptr);
    EXPECT_EQ(alloc.Alloc(), nullptr);
    EXPECT_EQ(alloc.RefCount(), 1);
    EXPECT_EQ(alloc.MemoryUsed(), 0);
    EXPECT_TRUE(alloc.Validate());
  }
  EXPECT_EQ(capture.Texts(), std::vector<std::string>{
                               Format("FastAlloc huge: elements of %d bytes do not fit in a page", GetParam().size)});
}

// The sizes near the top of int test the arithmetic: 0x7fffffff overflows once the extra word is
// added, while 0x7fffffff - 8 survives that addition but not the rounding and the chunk header
// that come on top.
INSTANTIATE_TEST_SUITE_P(Sizes, FastAllocOversize,
                         testing::Values(OversizeCase{100000000, 0}, OversizeCase{256 << 20, 0},
                                         OversizeCase{0x7fffffff, 0}, OversizeCase{0x7fffffff - 8, 4096}));

// --- Allocation ---------------------------------------------------------------------

TEST(FastAlloc, SingleEmptyChunkStaysForTheNextAllocation)
{
  FastAlloc alloc(30, "one");
  EXPECT_EQ(alloc.MemoryUsed(), 0);
  void* a = alloc.Alloc();
  EXPECT_EQ(alloc.RefCount(), 2);
  EXPECT_EQ(alloc.PartialChunks(), 1);
  alloc.Free(a);
  EXPECT_EQ(alloc.RefCount(), 1);
  EXPECT_EQ(alloc.EmptyChunks(), 1);
  EXPECT_EQ(alloc.MemoryUsed(), alloc.ChunkSize());
  EXPECT_EQ(alloc.Alloc(), a);
  alloc.Free(a);
}

TEST(FastAlloc, EmptyChunkIsDeletedWhileAnotherIsPartial)
{
  for (bool keepEmpty : {false, true})
  {
    FastAlloc alloc(100, "two");
    alloc.SetKeepEmpty(keepEmpty);
    int n = alloc.ElementsPerChunk();
    std::vector<void*> items;
    // n + 1 elements fill the first chunk and put one in a second. With the owner that makes n + 2
    // references.
    for (int i = 0; i < n + 1; i++) items.push_back(alloc.Alloc());
    EXPECT_EQ(alloc.FullChunks(), 1);
    EXPECT_EQ(alloc.PartialChunks(), 1);
    EXPECT_EQ(alloc.RefCount(), n + 2);
    // Empties the first chunk while the second is still partial. Without the keep flag its memory
    // goes back; with it, two chunks remain counted.
    for (int i = 0; i < n; i++) alloc.Free(items[i]);
    EXPECT_EQ(alloc.PartialChunks(), 1);
    EXPECT_EQ(alloc.EmptyChunks(), keepEmpty ? 1 : 0);
    EXPECT_EQ(alloc.MemoryUsed(), alloc.ChunkSize() * (keepEmpty ? 2 : 1));
    // No partial chunk is left now, so the chunk emptied last stays even without the flag.
    alloc.Free(items[n]);
    EXPECT_EQ(alloc.EmptyChunks(), keepEmpty ? 2 : 1);
    EXPECT_EQ(alloc.RefCount(), 1);
  }
}

TEST(FastAlloc, ElementsAreDistinctAndHoldTheirBytes)
{
  FastAlloc alloc(52, "fill");
  // The word in front belongs to the allocator; the rest, including what rounding added, is the
  // caller's. Filling it to the end would damage a neighbour if elements overlapped.
  int usable = alloc.ElementSize() - Word;
  EXPECT_GE(usable, 52);
  int count = alloc.ElementsPerChunk() * 3 + 5;
  std::vector<unsigned char*> items;
  for (int i = 0; i < count; i++)
  {
    auto* p = static_cast<unsigned char*>(alloc.Alloc());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % sizeof(void*), 0u);
    memset(p, i & 0xff, size_t(usable));
    items.push_back(p);
  }
  EXPECT_EQ(alloc.FullChunks(), 3);
  for (int i = 0; i < count; i++)
    for (int k = 0; k < usable; k++) ASSERT_EQ(items[i][k], i & 0xff);
  // Free in a scattered order; chunks go back as they empty.
  for (int i = 0; i < count; i += 2) alloc.Free(items[i]);
  for (int i = 1; i < count; i += 2) alloc.Free(items[i]);
  EXPECT_EQ(alloc.RefCount(), 1);
  EXPECT_EQ(alloc.PartialChunks() + alloc.FullChunks(), 0);
  EXPECT_EQ(alloc.EmptyChunks(), 1);
  alloc.Free(nullptr);
  EXPECT_EQ(alloc.RefCount(), 1);
}

TEST(FastAlloc, FailedChunkAllocationTakesNoReference)
{
  CaptureAppFrame capture;
  {
    NoMemoryAlloc alloc(16, "none");
    // A reference taken before the chunk request failed could never be returned, as there is no
    // element to free.
    EXPECT_EQ(alloc.Alloc(), nullptr);
    EXPECT_EQ(alloc.Alloc(), nullptr);
    EXPECT_EQ(alloc.RefCount(), 1);
  }
  EXPECT_EQ(capture.Count(), 0u);
}

TEST(FastAlloc, DestroyedWithLiveElementsLeavesThemValid)
{
  CaptureAppFrame capture;
  void* held;
  {
    FastAlloc alloc(16, "held");
    void* freed = alloc.Alloc();
    held = alloc.Alloc();
    alloc.Free(freed);
  }
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Log), std::vector<std::string>{"FastAlloc held not free when destructed."});
  memset(held, 0x33, 16);
  // The allocator deliberately forgot the chunk; give it back here.
  free(ChunkOf(held));
}

TEST(FastAlloc, CorruptedChunkHeaderIsReportedAndNothingFreed)
{
  CaptureAppFrame capture;
  FastAlloc alloc(16, "corrupt");
  void* a = alloc.Alloc();
  void* b = alloc.Alloc();
  FastAlloc::Chunk* chunk = ChunkOf(a);
  // A non-zero value here makes Free refuse the element and leave the counts alone: 3 references,
  // for the owner, a and b, and two used elements in the chunk.
  chunk->null1 = 0x1234;
  alloc.Free(a);
  auto m = capture.Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].kind, CaptureAppFrame::Failure);
  EXPECT_EQ(m[0].text, "Es/Memory/fastAlloc(337) : FastAlloc chunk header corrupted.");
  EXPECT_EQ(m[1].kind, CaptureAppFrame::Warning);
  EXPECT_EQ(m[1].text, Format("Chunk %x, null 1234", unsigned(uintptr_t(chunk))));
  EXPECT_EQ(alloc.RefCount(), 3);
  EXPECT_EQ(chunk->used, 2);

  chunk->null1 = 0;
  alloc.Free(a);
  alloc.Free(b);
  EXPECT_EQ(alloc.RefCount(), 1);
}

// --- Validate ---------------------------------------------------------------------

TEST(FastAllocValidate, ReportsTheFirstBadLinkOfAPartialChunk)
{
  CaptureAppFrame capture;
  FastAlloc alloc(16, "check");
  void* a = alloc.Alloc();
  void* b = alloc.Alloc();
  alloc.Free(a); // a's element heads the free list
  EXPECT_TRUE(alloc.Validate());
  EXPECT_EQ(capture.Count(), 0u);

  FastAlloc::Chunk* chunk = ChunkOf(b);
  void** element = ElementOf(a);
  // The real link must go back before the next Free, which would otherwise work on a damaged list.
  void* saved = element[0];
  char* base = reinterpret_cast<char*>(chunk);
  struct
  {
    const char* what;
    void* link;
  } bad[] = {
    {"past the end", base + alloc.ChunkSize()},
    {"inside the header", base + sizeof(void*)},
    {"before the chunk", base - 64},
    {"a cycle", element},
  };
  for (auto& c : bad)
  {
    capture.Clear();
    // In the cycle case the element links to itself, so a walk without a limit would never end.
    element[0] = c.link;
    EXPECT_FALSE(alloc.Validate()) << c.what;
    void* reported = c.link;
    EXPECT_EQ(capture.Texts(CaptureAppFrame::Log),
              (std::vector<std::string>{Format("Bad pointer %p on %p", reported, static_cast<void*>(element)),
                                        Format("Chunk %p in check not valid", static_cast<void*>(chunk))}))
      << c.what;
  }

  // A bad head of the free list is read from the chunk header.
  element[0] = saved;
  void* head = chunk->freeHead;
  // The head is the one link not stored in an element, so the report gives the address of the
  // header field as the place.
  chunk->freeHead = base + alloc.ChunkSize() + 8;
  capture.Clear();
  EXPECT_FALSE(alloc.Validate());
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Log)[0],
            Format("Bad pointer %p on %p", chunk->freeHead, static_cast<void*>(&chunk->freeHead)));
  chunk->freeHead = head;

  capture.Clear();
  EXPECT_TRUE(alloc.Validate());
  EXPECT_EQ(capture.Count(), 0u);
  alloc.Free(b);
}

// --- Registry and statistics -----------------------------------------------------

TEST(FastCAllocRegistry, Holds256AndWorksUnlistedBeyond)
{
  CaptureAppFrame capture;
  std::vector<std::unique_ptr<FastCAlloc>> listed;
  // Needs the registry empty at the start. A FastCAlloc alive elsewhere in the program would take
  // one of the 256 slots and make this loop report.
  for (int i = 0; i < 256; i++) listed.push_back(std::make_unique<FastCAlloc>(8, "slot"));
  EXPECT_EQ(capture.Count(), 0u);

  auto extra = std::make_unique<FastCAlloc>(8, "extra");
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure),
            std::vector<std::string>{"Es/Memory/fastAlloc(634) : Out of FastCAlloc slots"});
  void* p = extra->Alloc();
  ASSERT_NE(p, nullptr);
  extra->Free(p);

  capture.Clear();
  extra.reset();
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure),
            std::vector<std::string>{"Es/Memory/fastAlloc(672) : FastCAlloc not listed?"});

  // A freed slot is taken by the next one.
  capture.Clear();
  listed.erase(listed.begin() + 100);
  // Erasing one left 255 listed, so this one fits, and the whole set can then be destroyed without
  // a report.
  listed.push_back(std::make_unique<FastCAlloc>(8, "again"));
  listed.clear();
  EXPECT_EQ(capture.Count(), 0u);
}

// The log covers the shared registry, so another FastCAlloc holding memory would add a line and
// fail the comparison. idle is registered but never allocates, so it gets no line.
TEST(FastCAllocStatistics, LargestFirstOnlyThoseHoldingMemory)
{
  CaptureAppFrame capture;
  FastCAlloc small(10, "small");
  auto big = std::make_unique<FastCAlloc>(200, "big");
  FastCAlloc idle(50, "idle");
  FastCAlloc mid(40, "mid");
  std::vector<std::pair<FastCAlloc*, void*>> held;
  for (int i = 0; i < 5; i++) held.push_back({&small, small.Alloc()});
  // Lands at index 5, behind the five small ones; the code below relies on that position.
  held.push_back({big.get(), big->Alloc()});
  for (int i = 0; i < 3; i++) held.push_back({&mid, mid.Alloc()});

  // Names are padded to ten characters. The requested figure uses the usable element size, so
  // rounding is included: with 4-byte words small asks for 10 bytes but has 16 - 4 = 12, and 12 x
  // 6 references is 72.
  auto line = [](const char* padded, const FastCAlloc& a) {
    return Format("%s: requested %d, allocated %d", padded, (a.ElementSize() - Word) * a.RefCount(), a.MemoryUsed());
  };
  LogFastCAllocStatistics();
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Log),
            (std::vector<std::string>{line("       big", *big), line("       mid", mid), line("     small", small)}));
  if (Is32Bit)
  {
    // (element size - 4) x references: the owner's reference counts too.
    EXPECT_EQ(capture.Texts(CaptureAppFrame::Log)[0],
              Format("       big: requested 400, allocated %d", big->MemoryUsed()));
    EXPECT_EQ(capture.Texts(CaptureAppFrame::Log)[2],
              Format("     small: requested 72, allocated %d", small.MemoryUsed()));
  }

  // Removing an entry from the middle keeps the rest listed.
  big->Free(held[5].second);
  big.reset();
  capture.Clear();
  LogFastCAllocStatistics();
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Log),
            (std::vector<std::string>{line("       mid", mid), line("     small", small)}));

  // Index 5 was freed above and its allocator is gone, so its pointer must not be used again.
  for (size_t i = 0; i < held.size(); i++)
    if (i != 5) held[i].first->Free(held[i].second);
}
