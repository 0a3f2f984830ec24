#include "El/ParamFile/tests/paramBinaryTestSupport.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace ParamTest;
using namespace ParamBinTest;

namespace
{
// { class A { x = 1; class Sub { y = 2; }; }; class B : A { z = 3; }; class C { w = 4; }; }
ByteVector StreamedTree()
{
  ParamFile file;
  ParamClassLockPtr a = file.AddClass(RStringB("A"));
  a->Add(RStringB("x"), int32_t(1));
  a->AddClass(RStringB("Sub"))->Add(RStringB("y"), int32_t(2));
  ParamClassLockPtr b = file.AddClass(RStringB("B"));
  b->SetBase(a.GetRef());
  b->Add(RStringB("z"), int32_t(3));
  file.AddClass(RStringB("C"))->Add(RStringB("w"), int32_t(4));
  return SaveBin(file);
}

const char* const TreeDump = "class A{x=i:1;class Sub{y=i:2;}}class B:A{z=i:3;}class C{w=i:4;}";

class Streaming : public testing::Test
{
protected:
  void Load(bool eager)
  {
    source = new MemorySource(&file, StreamedTree());
    ASSERT_EQ(LoadBin(file, source->Bytes(), source.GetRef(), eager), ParamBinOK);
  }
  // The entry as it stands, without restoring it.
  const ParamClassPlaceholder* PlaceholderAt(int index)
  {
    return file.PeekEntry(index)->GetPlaceholderInterface();
  }

  ParamFile file;
  RefPtr<MemorySource> source;
};
} // namespace

TEST_F(Streaming, LazyLoadLeavesPlaceholdersWithTheirRanges)
{
  Load(false);
  ASSERT_EQ(file.GetEntryCount(), 3);
  for (int i = 0; i < 3; i++) ASSERT_NE(PlaceholderAt(i), nullptr) << i;
  EXPECT_TRUE(file.IsRegisteredForRelease());
  EXPECT_EQ(source->restores, 0);
  // Each range runs up to the next body; the last up to the root's end.
  const ParamClassPlaceholder* a = PlaceholderAt(0);
  const ParamClassPlaceholder* b = PlaceholderAt(1);
  const ParamClassPlaceholder* c = PlaceholderAt(2);
  EXPECT_EQ(a->GetSourceOffset() + a->GetSourceSize(), b->GetSourceOffset());
  EXPECT_EQ(b->GetSourceOffset() + b->GetSourceSize(), c->GetSourceOffset());
  EXPECT_EQ(c->GetSourceOffset() + c->GetSourceSize(), file.GetSourceOffset() + file.GetSourceSize());

  // B's look-up restores B and, ahead of it, its base A.
  EXPECT_EQ(file.GetMember("B").GetMember("x").ToInt(), 1);
  EXPECT_EQ(PlaceholderAt(0), nullptr);
  EXPECT_EQ(PlaceholderAt(1), nullptr);
  EXPECT_NE(PlaceholderAt(2), nullptr);
  EXPECT_EQ(Dump(file), TreeDump);
}

TEST_F(Streaming, ReleasedClassesJoinTheListAndUnloadToPlaceholders)
{
  Load(true);
  // Sub, B and C are unlocked; A is held by Sub's parent link and B's base.
  EXPECT_EQ(file.GetUnloadCount(), 3);
  EXPECT_EQ(file.MemoryControlled(), 600u);
  {
    ParamEntryHandle c = file.GetMember("C");
    EXPECT_EQ(file.GetUnloadCount(), 2);
  }
  EXPECT_EQ(file.GetUnloadCount(), 3);

  // Everything goes, the base last once nothing derives from it.
  file.FreeAll();
  EXPECT_EQ(file.GetUnloadCount(), 0);
  for (int i = 0; i < 3; i++) EXPECT_NE(PlaceholderAt(i), nullptr) << i;
  EXPECT_EQ(Str(file.PeekEntry(2)->GetName()), "C");
  EXPECT_EQ(file.FreeOneItem(), 0u);

  // The next look-up reads them again, with the same entries.
  EXPECT_EQ(file.GetMember("C").GetMember("w").ToInt(), 4);
  EXPECT_EQ(Dump(file), TreeDump);
  EXPECT_GE(source->restores, 3);
}

TEST_F(Streaming, HeldClassIsNotUnloaded)
{
  Load(true);
  ParamEntryHandle c = file.GetMember("C");
  CaptureAppFrame frame;
  file.UnloadEntry(2);
  EXPECT_TRUE(frame.Contains("Error: Cannot unload /C/"));
  // Still whole: its parent link and entries stay.
  EXPECT_EQ(PlaceholderAt(2), nullptr);
  EXPECT_EQ(c.entry->GetClassInterface()->GetParentClass(), &file);
  EXPECT_EQ(c.GetMember("w").ToInt(), 4);
}

TEST_F(Streaming, UnloadableNowCountsOnlyLinksFromItsSubtree)
{
  Load(true);
  ParamClass* a = file.GetMember("A").entry->GetClassInterface();
  EXPECT_FALSE(a->CanUnloadNow()); // B's base link
  file.UnloadEntry(1);
  EXPECT_NE(PlaceholderAt(1), nullptr);
  EXPECT_TRUE(a->CanUnloadNow()); // only Sub's parent link
  {
    ParamEntryHandle held = file.GetMember("A");
    EXPECT_FALSE(a->CanUnloadNow());
  }
  EXPECT_TRUE(a->CanUnloadNow());
  EXPECT_FALSE(file.CanUnloadNow()); // a root never unloads
}

TEST_F(Streaming, SubClassHeldFromOutsideOutlivesItsUnloadedClass)
{
  Load(true);
  ParamEntryHandle sub = file.GetMember("A").GetMember("Sub");
  file.UnloadEntry(1); // B, which holds A as its base
  file.UnloadEntry(0);
  EXPECT_NE(PlaceholderAt(0), nullptr);
  // The held class stays readable until the handle goes.
  EXPECT_EQ(sub.GetMember("y").ToInt(), 2);
}

TEST(ParamSourceLifetime, HeldClassesOfAFileThatIsGoneReadSafely)
{
  // { class A { s = "abc"; class Sub { t = "def"; }; }; class B { class Inner { u = "ghi"; }; }; }
  ByteVector bytes;
  {
    ParamFile made;
    ParamClassLockPtr a = made.AddClass(RStringB("A"));
    a->Add(RStringB("s"), RStringB("abc"));
    a->AddClass(RStringB("Sub"))->Add(RStringB("t"), RStringB("def"));
    made.AddClass(RStringB("B"))->AddClass(RStringB("Inner"))->Add(RStringB("u"), RStringB("ghi"));
    bytes = SaveBin(made);
  }
  auto file = std::make_unique<ParamFile>();
  RefPtr<MemorySource> source = new MemorySource(file.get(), bytes);
  ASSERT_EQ(LoadBin(*file, source->Bytes(), source.GetRef(), false), ParamBinOK);
  // A read again keeps its sub-class unloaded.
  ParamEntryHandle a = file->GetMember("A");
  ASSERT_NE(a->GetClassInterface()->PeekEntry(1)->GetPlaceholderInterface(), nullptr);
  // Inner stays held while B is unloaded under it.
  ParamEntryHandle inner = file->GetMember("B").GetMember("Inner");
  file->UnloadEntry(1);
  ASSERT_NE(file->PeekEntry(1)->GetPlaceholderInterface(), nullptr);
  file.reset();

  CaptureAppFrame frame;
  EXPECT_EQ(a.GetMember("s")->ToFloat(), 0.0f);
  EXPECT_EQ(inner.GetMember("u")->ToFloat(), 0.0f);
  // Read from the source after the file went: it joins no list of that file.
  ParamClass* sub = a.GetMember("Sub")->GetClassInterface();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(Str(a.GetMember("Sub").GetMember("t").GetValue()), "def");
  EXPECT_EQ(a.GetMember("Sub").GetMember("t")->ToFloat(), 0.0f);
  EXPECT_FALSE(sub->IsInList());
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning),
            (std::vector<std::string>{"Cannot evaluate 'abc' - no file", "Cannot evaluate 'ghi' - no file",
                                      "Cannot evaluate 'def' - no file"}));
}

TEST_F(Streaming, DeleteUnloadsTheClassFirst)
{
  Load(true);
  {
    // Nothing holds C: it goes as an unload takes it, without a report.
    CaptureAppFrame frame;
    file.Delete("C");
    EXPECT_EQ(frame.Count(), 0u);
    EXPECT_EQ(file.GetEntryCount(), 2);
    EXPECT_EQ(file.GetUnloadCount(), 2);
  }
  // B cannot be unloaded while a handle holds it: it is deleted all the same
  // and stays readable through the handle.
  ParamEntryHandle b = file.GetMember("B");
  CaptureAppFrame frame;
  file.Delete("B");
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log), std::vector<std::string>{"Error: Cannot unload /B/"});
  EXPECT_EQ(file.GetEntryCount(), 1);
  EXPECT_TRUE(b.entry->GetClassInterface()->IsDetached());
  EXPECT_EQ(b.GetMember("z").ToInt(), 3);
  EXPECT_EQ(source->restores, 0);
}

TEST_F(Streaming, DisableStreamingReadsEverythingForGood)
{
  Load(false);
  file.DisableStreaming(true);
  for (int i = 0; i < 3; i++) EXPECT_EQ(PlaceholderAt(i), nullptr) << i;
  EXPECT_EQ(file.GetUnloadCount(), 0);
  EXPECT_EQ(file.GetMember("A").entry->GetSource(), nullptr);
  EXPECT_EQ(file.FreeOneItem(), 0u);
  EXPECT_EQ(Dump(file), TreeDump);
}

TEST_F(Streaming, RequestClassLoadAnswersWhetherDataIsReady)
{
  Load(false);
  source->ready = false;
  EXPECT_FALSE(file.RequestClassLoad("B", true));
  EXPECT_NE(PlaceholderAt(1), nullptr);
  source->ready = true;
  EXPECT_TRUE(file.RequestClassLoad("B", true));
  // B and its base are in memory.
  EXPECT_EQ(PlaceholderAt(0), nullptr);
  EXPECT_EQ(PlaceholderAt(1), nullptr);
}

TEST_F(Streaming, PlaceholderRefusesItsClassInterface)
{
  Load(false);
  CaptureAppFrame frame;
  EXPECT_EQ(const_cast<ParamEntry*>(file.PeekEntry(0))->GetClassInterface(), nullptr);
  EXPECT_TRUE(frame.Contains("Getting class from A"));
  EXPECT_TRUE(HasFault(frame, "Cannot get interface of unloaded class"));
}

TEST_F(Streaming, DeletingAnUnloadedClassNeitherLoadsNorReports)
{
  Load(false);
  CaptureAppFrame frame;
  file.Delete("C");
  EXPECT_EQ(frame.Count(), 0u) << testing::PrintToString(frame.Texts());
  EXPECT_EQ(source->restores, 0);
  ASSERT_EQ(file.GetEntryCount(), 2);
  EXPECT_EQ(Dump(file), "class A{x=i:1;class Sub{y=i:2;}}class B:A{z=i:3;}");
}

namespace
{
// One class C in each body, nested `depth` deep below the root.
ByteVector NestedClasses(int depth)
{
  Builder b;
  b.Magic().I32(0).I32(8);
  size_t enumWord = b.Reserve();
  std::vector<size_t> ends;
  for (int level = 0; level < depth; level++)
  {
    b.Asciiz("").CInt(1).Byte(0).Asciiz("C");
    size_t body = b.Reserve();
    ends.push_back(b.Reserve());
    b.PatchHere(body);
  }
  b.Asciiz("").CInt(0);
  ends.push_back(b.Reserve());
  // Every body ends where the innermost one does.
  for (size_t end : ends) b.PatchHere(end);
  b.PatchHere(enumWord);
  b.I32(0);
  return b.bytes;
}

// Levels of classes below `cls`, following the first entry.
int ClassDepth(const ParamClass& cls)
{
  int depth = 0;
  for (const ParamClass* at = &cls; at->GetEntryCount() > 0; depth++)
  {
    at = at->PeekEntry(0)->GetClassInterface();
    if (!at) break;
  }
  return depth;
}
} // namespace

TEST(ParamSource, ClassesReadAgainNestNoDeeperThanAWholeFile)
{
  const ByteVector bytes = NestedClasses(100000);
  ParamFile eager;
  std::string eagerDump;
  {
    CaptureAppFrame frame;
    ASSERT_EQ(LoadBin(eager, bytes), ParamBinStructure);
    eagerDump = Dump(eager);
  }
  ParamFile lazy;
  RefPtr<MemorySource> source = new MemorySource(&lazy, bytes);
  ASSERT_EQ(LoadBin(lazy, bytes, source.GetRef(), false), ParamBinOK);
  CaptureAppFrame frame;
  lazy.DisableStreaming(true);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Failure).size(), 1u);
  EXPECT_TRUE(HasFault(frame, "FileStructure error"));
  // Both stop at the same class, which stays empty.
  EXPECT_EQ(ClassDepth(lazy), ParamBinDetail::MaxNesting);
  EXPECT_EQ(Dump(lazy), eagerDump);
  EXPECT_EQ(lazy.GetUnloadCount(), 0);
}

TEST(ParamSource, WithoutSourceEverythingIsLoaded)
{
  ParamFile file;
  file.AddClass(RStringB("A"));
  EXPECT_TRUE(file.RequestClassLoad("A", true));
  EXPECT_EQ(file.FreeOneItem(), 0u);
  EXPECT_EQ(file.MemoryControlled(), 0u);
  EXPECT_FALSE(file.IsRegisteredForRelease());
  CaptureAppFrame frame;
  EXPECT_EQ(Str(file.GetOwnerName()), "");
  EXPECT_TRUE(HasFault(frame, "No owner"));
}

TEST(ParamSource, NamesOfTheSources)
{
  RefPtr<IParamClassSource> plain = new ParamClassOwnerNoUnload(RString());
  RefPtr<IParamClassSource> indirect = new ParamClassOwnerIndirectNoUnload(plain.GetRef());
  RefPtr<IParamClassSource> named = new ParamClassOwnerNoUnload(RString("MixedCase"));
  struct Case
  {
    IParamClassSource* source;
    const char* sourceName;
    const char* debugName;
    const char* ownerName;
  };
  const Case cases[] = {
    {plain.GetRef(), "(no unload)", ":(no unload)", ""},
    {indirect.GetRef(), "((no unload) - no unload)", ":((no unload) - no unload)", ""},
    {named.GetRef(), "(no unload)", "mixedcase:(no unload)", "mixedcase"},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(Str(c.source->GetSourceName()), c.sourceName);
    EXPECT_EQ(Str(c.source->GetDebugName()), c.debugName);
    EXPECT_EQ(Str(c.source->GetOwnerName()), c.ownerName);
    EXPECT_FALSE(c.source->CanUnload());
  }
  CaptureAppFrame frame;
  indirect->SetOwnerName(RString("x"));
  EXPECT_TRUE(HasFault(frame, "SetOwnerName should never be used on indirect classes"));
  named->SetOwnerName(RString("Other"));
  EXPECT_EQ(Str(named->GetOwnerName()), "other");
}

TEST(ParamSource, NoUnloadSourceCannotRestore)
{
  RefPtr<IParamClassSource> plain = new ParamClassOwnerNoUnload(RString());
  ParamClass cls(RStringB("X"));
  RStringB base;
  CaptureAppFrame frame;
  plain->Restore(cls, "X");
  EXPECT_TRUE(plain->ReadBaseName(base, cls));
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Failure).size(), 2u);
  EXPECT_TRUE(HasFault(frame, "Not implemented"));
}

TEST(ParamSource, FileSourceReadsClassesAgainFromDisk)
{
  TempDir dir;
  const std::string path = dir.File("streamed.bin");
  const ByteVector bytes = StreamedTree();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ParamFile file;
  RefPtr<IParamClassSource> source = new ParamClassOwnerFilename(RString("Owner"), &file, RStringB(path.c_str()));
  EXPECT_EQ(Str(source->GetDebugName()), "owner:" + path);
  ASSERT_EQ(LoadBin(file, bytes, source.GetRef(), false), ParamBinOK);
  EXPECT_TRUE(file.IsRegisteredForRelease());
  EXPECT_TRUE(file.RequestClassLoad("B", true));
  EXPECT_EQ(file.GetMember("B").GetMember("z").ToInt(), 3);
  ParamEntryHandle base = file.GetMember("B").GetMember("x");
  EXPECT_EQ(base.ToInt(), 1);
  base = ParamEntryHandle();
  EXPECT_EQ(Dump(file), TreeDump);
  file.FreeAll();
  EXPECT_EQ(file.GetUnloadCount(), 0);
  EXPECT_EQ(file.GetMember("A").GetMember("Sub").GetMember("y").ToInt(), 2);
}
