#pragma once
// Where class bodies come from. Every class records its source; a source
// that can unload lets its classes be dropped to placeholders and read
// again from the file when they are next needed.

#include "El/ParamFile/paramBinary.hpp"
#include "El/ParamFile/paramClass.hpp"
#include "El/QStream/qbstream.hpp"

// Base of the named sources: the owner name is held lower-case and
// interned.
class ParamClassOwner : public IParamClassSource
{
public:
  explicit ParamClassOwner(const RString& ownerName);

  RStringB GetOwnerName() const override { return _ownerName; }
  RString GetDebugName() const override;
  void SetOwnerName(RString name) override;

protected:
  RStringB _ownerName;
};

// A binarized file on disk (or in a bank); the only source that unloads.
class ParamClassOwnerFilename : public ParamClassOwner
{
public:
  // The file is not owned; it takes this source's unloaded classes.
  ParamClassOwnerFilename(const RString& ownerName, ParamFile* file, const RStringB& fileName);

  bool RequestData(int offset, int size) override;
  void Restore(ParamClass& cls, const char* name) override;
  bool ReadBaseName(RStringB& out, const ParamClass& cls) override;
  ParamFile* GetFile() const override { return _file; }
  RString GetSourceName() const override { return RString(_fileName); }
  bool CanUnload() const override { return true; }
  bool GetCachedHeader(ParamFileContext& context) const override;
  void SetCachedHeader(const ParamFileContext& context) override;

private:
  // A reading stream of its own over the file (the caller owns it).
  QIStream* CopyStream() const;

  ParamFile* _file;
  QIFStreamB _in;
  RStringB _fileName;
  int32_t _cachedVersion = -1;
  bool _cachedEager = false;
  int32_t _cachedEnumOffset = -1;
};

// Parsed text and bank entries: nothing can be read again.
class ParamClassOwnerNoUnload : public ParamClassOwner
{
public:
  explicit ParamClassOwnerNoUnload(const RString& ownerName) : ParamClassOwner(ownerName) {}

  bool RequestData(int, int) override { return true; }
  void Restore(ParamClass& cls, const char* name) override;
  bool ReadBaseName(RStringB& out, const ParamClass& cls) override;
  ParamFile* GetFile() const override { return nullptr; }
  RString GetSourceName() const override { return RString("(no unload)"); }
  bool CanUnload() const override { return false; }
  bool GetCachedHeader(ParamFileContext&) const override { return false; }
  void SetCachedHeader(const ParamFileContext&) override {}
};

// Named after an entry; a derived class supplies the data.
class ParamClassOwnerEntry : public ParamClassOwner
{
public:
  // The entry is not owned.
  ParamClassOwnerEntry(const RString& ownerName, ParamEntry* entry) : ParamClassOwner(ownerName), _entry(entry) {}

  void Restore(ParamClass& cls, const char* name) override;
  RString GetSourceName() const override;
  bool CanUnload() const override { return false; }

protected:
  ParamEntry* _entry;
};

// Another source that must never unload: a partly merged class, or a file
// too old to be read class by class.
class ParamClassOwnerIndirectNoUnload : public IParamClassSource
{
public:
  explicit ParamClassOwnerIndirectNoUnload(IParamClassSource* inner) : _inner(inner) {}

  bool RequestData(int, int) override { return true; }
  void Restore(ParamClass& cls, const char* name) override;
  bool ReadBaseName(RStringB& out, const ParamClass& cls) override;
  ParamFile* GetFile() const override { return nullptr; }
  RStringB GetOwnerName() const override;
  RString GetDebugName() const override;
  RString GetSourceName() const override;
  void SetOwnerName(RString name) override;
  bool CanUnload() const override { return false; }
  bool GetCachedHeader(ParamFileContext&) const override { return false; }
  void SetCachedHeader(const ParamFileContext&) override {}

  IParamClassSource* GetInner() const { return _inner.GetRef(); }

private:
  RefPtr<IParamClassSource> _inner;
};

// An unloaded class: its name and where its body lies. Look-ups restore it
// before they hand it out.
class ParamClassPlaceholder final : public ParamEntry
{
public:
  ParamClassPlaceholder(const RStringB& name, IParamClassSource* source, int32_t offset, int32_t size)
    : ParamEntry(name), _source(source), _sourceOffset(offset), _sourceSize(size)
  {
  }

  void SetSource(IParamClassSource* source, bool deep) override;
  bool IsClass() const override { return true; }
  ParamClass* GetClassInterface() override;
  using ParamEntry::GetClassInterface;
  ParamClassPlaceholder* GetPlaceholderInterface() override { return this; }
  const ParamClassPlaceholder* GetPlaceholderInterface() const override { return this; }
  int GetOwnSize() const override { return int(sizeof(*this)); }
  void SetFile(ParamFile*) override {}
  int GetEntryCount() const override;
  void SerializeBin(SerializeBinStream& f) override;
  void CalculateCheckValue(ParamCheckValueAccumulator& sum) const override;

  IParamClassSource* GetPlaceholderSource() const { return _source.GetRef(); }
  int32_t GetSourceOffset() const { return _sourceOffset; }
  int32_t GetSourceSize() const { return _sourceSize; }

private:
  RefPtr<IParamClassSource> _source;
  int32_t _sourceOffset;
  int32_t _sourceSize;
};
