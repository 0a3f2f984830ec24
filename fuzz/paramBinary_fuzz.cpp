// Binarized configuration reader: any input loads or fails with a result
// code, never a fault; a tree that loads whole is written again and the
// written bytes load to the same bytes once more. Every other run reads lazily
// through a source that can unload, then restores and unloads everything.
//   paramBinary_fuzz -seeds <folder>   writes seed files made by the writer

#include "El/ParamFile/paramFile.hpp"
#include "El/ParamFile/paramSource.hpp"
#include "fuzz/fuzzSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes Save(ParamFile& file)
{
  QOStrStream out;
  if (!file.SaveBinStream(out)) abort();
  QIStrStream in;
  in.InitFromOStream(out);
  Bytes bytes(size_t(in.GetSize()));
  if (!bytes.empty()) in.Read(bytes.data(), bytes.size());
  return bytes;
}

// Reads classes again from the fuzz input itself.
class InputSource : public ParamClassOwner
{
public:
  InputSource(ParamFile* file, const uint8_t* data, size_t size)
    : ParamClassOwner(RString("fuzz")), _file(file), _data(data), _size(size)
  {
  }
  bool RequestData(int, int) override { return true; }
  void Restore(ParamClass& cls, const char*) override
  {
    QIStrStream in(_data, _size);
    RestoreClassFromBin(in, *this, cls);
  }
  bool ReadBaseName(RStringB& out, const ParamClass& cls) override
  {
    QIStrStream in(_data, _size);
    return ReadBaseNameFromBin(in, *this, out, cls);
  }
  ParamFile* GetFile() const override { return _file; }
  RString GetSourceName() const override { return RString("input"); }
  bool CanUnload() const override { return true; }
  bool GetCachedHeader(ParamFileContext&) const override { return false; }
  void SetCachedHeader(const ParamFileContext&) override {}

private:
  ParamFile* _file;
  const uint8_t* _data;
  size_t _size;
};

// Notes whether a class read again met damage that stops reading: such a
// class keeps what was read up to there, which need not read back alike.
class RestoreFrame : public QuietAppFrame
{
public:
  void FailureV(const char* format, va_list arg) override
  {
    QuietAppFrame::FailureV(format, arg);
    const std::string& text = Last();
    if (text.find("FileStructure error") != std::string::npos || text.find("EOF in string") != std::string::npos)
      damaged = true;
  }

  bool damaged = false;
};

void Seed(const std::string& folder, const char* name, ParamFile& file)
{
  Bytes bytes = Save(file);
  FILE* f = fopen((folder + "/" + name).c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

int WriteSeeds(const std::string& folder)
{
  {
    ParamFile file;
    file.Add(RStringB("a"), int32_t(1));
    Seed(folder, "value", file);
  }
  {
    ParamFile file;
    ParamClassLockPtr base = file.AddClass(RStringB("Base"));
    base->Add(RStringB("scale"), 1.5f);
    base->Add(RStringB("name"), RStringB("base"));
    ParamClassLockPtr derived = file.AddClass(RStringB("Derived"));
    derived->SetBase(base.GetRef());
    derived->Add(RStringB("access"), int32_t(2));
    ParamEntryHandle array = derived->AddArray(RStringB("list"));
    array->AddValue(int32_t(3));
    array->AddValue(RStringB("x"));
    array->AddNestedArray()->AddNestedArray()->AddValue(2.5f);
    derived->AddClass(RStringB("Inner"))->AddClass(RStringB("Deeper"))->Add(RStringB("n"), int32_t(-1));
    file.AddClass(RStringB("Declared"), false, true);
    Seed(folder, "tree", file);
  }
  {
    // A long input, classes of values and arrays, a third of the longest:
    // one of the longest takes a fifth of a second a run in the fuzz build.
    ParamFile file;
    for (int i = 0; Save(file).size() < 20000; i++)
      for (int j = 0; j < 50; j++)
      {
        std::string n = std::to_string(i * 50 + j);
        ParamClassLockPtr item = file.AddClass(RStringB(("Item" + n).c_str()));
        item->Add(RStringB("id"), int32_t(i * 50 + j));
        item->Add(RStringB("weight"), 0.5f);
        item->Add(RStringB("name"), RStringB(("item " + n).c_str()));
        ParamEntryHandle array = item->AddArray(RStringB("values"));
        array->AddValue(int32_t(j));
        array->AddValue(RStringB("t"));
        array->AddNestedArray()->AddValue(2.5f);
      }
    Seed(folder, "long", file);
  }
  return 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
  if (*argc == 3 && strcmp((*argv)[1], "-seeds") == 0) exit(WriteSeeds((*argv)[2]));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RestoreFrame frame;
  ParamFile first;
  const bool lazy = size > 0 && (data[size - 1] & 1);
  RefPtr<IParamClassSource> source;
  if (lazy) source = new InputSource(&first, data, size);
  QIStrStream in(data, size);
  ParamFileContext context;
  context.eager = !lazy;
  int code = first.LoadBinStream(in, source.GetRef(), context);
  if (code != 0 && code != 1 && code != 3 && code != 4) abort();
  if (lazy)
  {
    first.FreeAll();
    first.DisableStreaming(true);
    if (first.GetUnloadCount() != 0) abort();
  }
  if (code != 0 || frame.damaged) return 0;
  Bytes written = Save(first);
  ParamFile second;
  QIStrStream again(written.data(), written.size());
  if (!second.LoadBinFromStream(again, nullptr)) abort();
  if (Save(second) != written) abort();
  return 0;
}
