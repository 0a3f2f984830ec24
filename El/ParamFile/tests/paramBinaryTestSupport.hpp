/*
 * Gives the binary-format tests a compact text picture of a tree, wrappers that save to and load
 * from memory, and a way to lay out file bytes by hand. A test fills a Builder or calls SaveBin,
 * passes the bytes to LoadBin and compares Dump of the result with an expected string.
 * MemorySource puts a class source over such a buffer and keeps the header values it is given, so
 * that later reads can ask for them.
 */
#pragma once
// Helpers of the binarized-format tests: a tree dump that does not depend
// on the text writer, the bytes the writer produces, and a byte builder for
// hand-made files of every version.

#include "El/ParamFile/paramSource.hpp"
#include "El/ParamFile/tests/paramTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ParamBinTest
{
using ByteVector = std::vector<uint8_t>;

// Recurses into nested arrays, so {1, "x", {2.5}} gives {i:1,s:x,{f:2.5}}. The kind letter keeps
// apart values with the same raw text, such as the number 1 and the text "1".
inline std::string DumpElement(const IParamArrayValue& value)
{
  if (value.IsArrayValue())
  {
    std::string text = "{";
    for (int i = 0; i < value.GetItemCount(); i++)
      text += (i ? "," : "") + DumpElement(*value.GetItem(i));
    return text + "}";
  }
  std::string kind = value.IsExpression() ? "e" : value.IsTextValue() ? "s" : value.IsIntValue() ? "i" : "f";
  return kind + ":" + value.GetValueRaw().CStr();
}

// Every entry with its kind, value, base and access mode; restores
// placeholders on the way.
inline std::string Dump(ParamClass& cls)
{
  std::string text;
  for (int i = 0; i < cls.GetEntryCount(); i++)
  {
    ParamEntryHandle entry = cls.GetEntry(i);
    std::string name = entry->GetName().CStr();
    // The first test that holds decides the form, so deletions and bare declarations must be
    // caught before the branch that opens a class and recurses into it.
    if (entry->IsDelete())
      text += "delete " + name + ";";
    else if (entry->IsClass() && !entry->IsDefined())
      text += "decl " + name + ";";
    else if (ParamClass* sub = entry->GetClassInterface())
    {
      text += "class " + name;
      if (sub->GetBaseClass()) text += ":" + std::string(sub->GetBaseClass()->GetName().CStr());
      // A negative access mode prints nothing; mode 1 on an empty class C gives class C@1{}.
      if (sub->GetAccessMode() >= 0) text += "@" + std::to_string(sub->GetAccessMode());
      text += "{" + Dump(*sub) + "}";
    }
    else if (entry->IsArray())
    {
      text += name + "[]={";
      for (int k = 0; k < entry->Size(); k++) text += (k ? "," : "") + DumpElement((*entry)[k]);
      text += "};";
    }
    else
    {
      std::string kind = entry->IsExpression() ? "e" : entry->IsTextValue() ? "s" : entry->IsIntValue() ? "i" : "f";
      text += name + "=" + kind + ":" + entry->GetValueRaw().CStr() + ";";
    }
  }
  return text;
}

inline ByteVector SaveBin(ParamFile& file)
{
  QOStrStream out;
  // EXPECT does not leave the function, so after a failed save the caller still gets whatever
  // bytes were written.
  EXPECT_TRUE(file.SaveBinStream(out));
  std::string text = ParamTest::ReadAll(out);
  return ByteVector(text.begin(), text.end());
}

inline int LoadBin(ParamFile& file, const ByteVector& bytes, IParamClassSource* source = nullptr, bool eager = true)
{
  QIStrStream in(bytes.data(), bytes.size());
  ParamFileContext context;
  context.eager = eager;
  return file.LoadBinStream(in, source, context);
}

// Builds a file byte by byte; texts go in the form of the chosen version.
class Builder
{
public:
  explicit Builder(int version = 8) : _version(version) {}

  Builder& Byte(int value)
  {
    bytes.push_back(uint8_t(value));
    return *this;
  }
  Builder& I32(int32_t value)
  {
    // Lowest byte first on any host; the unsigned cast makes -1 come out as FF FF FF FF.
    for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    return *this;
  }
  Builder& CInt(uint32_t value)
  {
    // Seven bits a byte, lowest group first, with the top bit set while more follow: 300 becomes
    // AC 02.
    while (value >= 0x80)
    {
      bytes.push_back(uint8_t((value & 0x7F) | 0x80));
      value >>= 7;
    }
    bytes.push_back(uint8_t(value));
    return *this;
  }
  Builder& Asciiz(const std::string& text)
  {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return *this;
  }
  // str(v): asciiz in version 8, else an index, defined at its first use
  // before version 7.
  Builder& Str(const std::string& text)
  {
    if (_version >= 8) return Asciiz(text);
    int index = -1;
    for (size_t i = 0; i < table.size(); i++)
      if (table[i] == text) index = int(i);
    bool fresh = index < 0;
    if (fresh)
    {
      index = int(table.size());
      table.push_back(text);
    }
    if (_version >= 3)
      CInt(uint32_t(index));
    else
      I32(index);
    // In version 4, with one text already in the table, a new "hi" gives 01 'h' 'i' 00 and a
    // repeat gives just 01. For version 7 the caller has to write the table itself.
    if (fresh && _version <= 4) Asciiz(text);
    return *this;
  }
  Builder& Count(uint32_t n) { return _version >= 4 ? CInt(n) : I32(int32_t(n)); }
  Builder& Magic() { return Byte(0).Byte('r').Byte('a').Byte('P'); }
  // Leaves a -1 word for an offset not known yet. It returns a position and not a pointer, since
  // the vector may move as it grows; pass it to Patch or PatchHere once the target is known.
  size_t Reserve()
  {
    size_t at = bytes.size();
    I32(-1);
    return at;
  }
  void Patch(size_t at, int32_t value)
  {
    for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(uint32_t(value) >> (8 * i));
  }
  void PatchHere(size_t at) { Patch(at, int32_t(bytes.size())); }
  int32_t Here() const { return int32_t(bytes.size()); }

  ByteVector bytes;
  std::vector<std::string> table;

private:
  int _version;
};

// A source over bytes in memory that can unload, as a file-name source
// does, so that unloading and restoring run without a disk file.
class MemorySource : public ParamClassOwner
{
public:
  MemorySource(ParamFile* file, ByteVector bytes)
    : ParamClassOwner(RString("Test")), _file(file), _bytes(std::move(bytes))
  {
  }

  bool RequestData(int, int) override { return ready; }
  void Restore(ParamClass& cls, const char*) override
  {
    restores++;
    // A new stream each time, so that a restore does not depend on where an earlier read stopped.
    QIStrStream in(_bytes.data(), _bytes.size());
    RestoreClassFromBin(in, *this, cls);
  }
  bool ReadBaseName(RStringB& out, const ParamClass& cls) override
  {
    QIStrStream in(_bytes.data(), _bytes.size());
    return ReadBaseNameFromBin(in, *this, out, cls);
  }
  ParamFile* GetFile() const override { return _file; }
  RString GetSourceName() const override { return RString("memory"); }
  bool CanUnload() const override { return true; }
  bool GetCachedHeader(ParamFileContext& context) const override
  {
    // The version is -1 until SetCachedHeader has run, so there is no header to give before that;
    // versions below 8 give none either.
    if (_version < 8) return false;
    context.source = const_cast<MemorySource*>(this);
    context.version = _version;
    context.eager = _eager;
    context.enumOffset = _enumOffset;
    return true;
  }
  void SetCachedHeader(const ParamFileContext& context) override
  {
    _version = context.version;
    _eager = context.eager;
    _enumOffset = context.enumOffset;
  }

  const ByteVector& Bytes() const { return _bytes; }

  bool ready = true;
  int restores = 0;

private:
  ParamFile* _file;
  ByteVector _bytes;
  int32_t _version = -1;
  bool _eager = false;
  int32_t _enumOffset = -1;
};
} // namespace ParamBinTest
