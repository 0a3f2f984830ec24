#pragma once
// The root of every configuration entry. One wide interface: each operation
// any kind supports is a virtual of the root, and the root's default reports
// a configuration error naming the entry and returns a harmless value, so
// callers never test the kind before asking.

#include "Es/Strings/rString.hpp"
#include "Es/Strings/rStringB.hpp"

#include <cstdint>

class ParamEntry;
class ParamClass;
class ParamClassPlaceholder;
class ParamArrayValueArray;
class IParamArrayValue;
class IParamClassSource;
class ParamFile;
class QOStream;
class SerializeBinStream;

// Takes the bytes of the protected parts of a tree.
class ParamCheckValueAccumulator
{
public:
  virtual void Add(const void* data, int size) = 0;

protected:
  ~ParamCheckValueAccumulator() = default;
};

// Which entries a look-up may see.
class IParamVisibleTest
{
public:
  constexpr IParamVisibleTest() = default;
  virtual ~IParamVisibleTest() = default;
  virtual bool IsEntryVisible(const ParamClass& owner, const ParamEntry& entry) const = 0;
  // Asked for a class without a parent.
  virtual bool IsRootVisible(const ParamClass& root) const = 0;
};

class ParamEntryAllVisible final : public IParamVisibleTest
{
public:
  constexpr ParamEntryAllVisible() = default;
  bool IsEntryVisible(const ParamClass&, const ParamEntry&) const override { return true; }
  bool IsRootVisible(const ParamClass&) const override { return true; }
};

// Valid from load; nothing in this system points it elsewhere.
extern const IParamVisibleTest* DefaultVisibleTest;

// Holds one lock on a class: a locked class is never unloaded.
class ParamClassLockPtr
{
public:
  constexpr ParamClassLockPtr() = default;
  ParamClassLockPtr(ParamClass* cls);
  ParamClassLockPtr(const ParamClassLockPtr& source);
  ~ParamClassLockPtr() { Free(); }
  // The new class is locked before the old one is unlocked.
  ParamClassLockPtr& operator=(ParamClass* cls);
  ParamClassLockPtr& operator=(const ParamClassLockPtr& source) { return *this = source._ptr; }

  void Free();
  ParamClass* GetRef() const { return _ptr; }
  ParamClass* operator->() const { return _ptr; }
  ParamClass& operator*() const { return *_ptr; }
  bool IsNull() const { return _ptr == nullptr; }
  explicit operator bool() const { return _ptr != nullptr; }

private:
  ParamClass* _ptr = nullptr;
};

// The result of every look-up: the entry found (null: nothing) and the class
// whose lock keeps it alive while the handle exists.
class ParamEntryHandle
{
public:
  ParamEntryHandle() = default;
  ParamEntryHandle(ParamClass* holderClass, ParamEntry* foundEntry);

  bool IsNull() const { return entry == nullptr; }
  ParamEntry* operator->() const { return entry; }
  ParamEntry& operator*() const { return *entry; }
  // The entry is that class (null-safe).
  bool IsEntry(const ParamClass* cls) const;

  // Forwarded to the entry, which must not be null.
  bool IsClass() const;
  bool IsArray() const;
  int32_t ToInt() const;
  bool ToBool() const;
  RString ToString() const;
  RStringB GetValue() const;
  IParamArrayValue& operator[](int index) const;
  int Size() const;
  ParamEntryHandle GetMember(const char* name) const;
  ParamEntryHandle FindEntry(const char* name, const IParamVisibleTest& test) const;

  ParamClassLockPtr holder;
  ParamEntry* entry = nullptr;
};

class ParamEntry
{
public:
  explicit ParamEntry(const RStringB& name);
  ParamEntry(const ParamEntry&) = delete;
  ParamEntry& operator=(const ParamEntry&) = delete;

  virtual void CopySource(const ParamEntry& other);
  virtual void SetSource(IParamClassSource* source, bool deep);
  virtual bool IsClass() const;
  virtual bool IsDefined() const;
  virtual bool IsDelete() const;
  // The first forms serve look-ups, deletion and unloading, the second the
  // context path.
  virtual ParamClass* GetClassInterface();
  virtual const ParamClass* GetClassInterface() const;
  virtual ParamClassPlaceholder* GetPlaceholderInterface();
  virtual const ParamClassPlaceholder* GetPlaceholderInterface() const;
  virtual void DisableStreaming(bool deep);
  virtual bool IsArray() const;
  virtual bool IsTextValue() const;
  virtual bool IsFloatValue() const;
  virtual bool IsIntValue() const;
  virtual bool IsExpression() const;
  virtual bool IsError() const;
  virtual ~ParamEntry();
  // Memory of the object itself, and what it owns besides.
  virtual int GetOwnSize() const = 0;
  virtual int GetContentSize() const;
  virtual void SetAccessMode(int mode);
  virtual void SetAccessModeDeep(int mode);
  virtual int GetAccessMode() const;
  virtual IParamClassSource* GetSource() const;
  virtual RStringB GetOwnerName() const;
  virtual RString GetOwnerDebugName() const;
  virtual bool IsVisible(const IParamVisibleTest& test) const;
  // A new entry the caller owns.
  virtual ParamEntry* CloneValue() const;
  virtual RStringB ToSharedString() const;
  virtual RString ToString() const;
  virtual float ToFloat() const;
  virtual int32_t ToInt() const;
  virtual bool ToBool() const;
  virtual int32_t GetInt() const;
  virtual RStringB GetValueRaw() const;
  virtual RStringB GetValue() const;
  virtual void SetValue(int index, int32_t value);
  virtual void SetValue(int index, float value);
  virtual void SetValue(int index, const RStringB& value);
  virtual void SetValue(int32_t value);
  virtual void SetValue(float value);
  virtual void SetValue(const RStringB& value);
  virtual void SetFile(ParamFile* file) = 0;
  virtual void Add(const RStringB& name, int32_t value);
  virtual void Add(const RStringB& name, float value);
  virtual void Add(const RStringB& name, const RStringB& value);
  virtual ParamClassLockPtr AddClass(const RStringB& name, bool guaranteedUnique = false, bool declarationOnly = false);
  virtual ParamEntryHandle AddArray(const RStringB& name);
  virtual void Clear();
  virtual void Delete(const char* name);
  virtual void AddValue(const RStringB& value);
  virtual void AddValue(int32_t value);
  virtual void AddValue(float value);
  virtual ParamArrayValueArray* AddNestedArray();
  virtual int GetEntryCount() const;
  virtual ParamEntryHandle GetEntry(int index);
  virtual void OptimizeFind();
  virtual IParamArrayValue& operator[](int index) const;
  virtual int Size() const;
  virtual void DeleteValue(int index);
  virtual ParamEntryHandle FindEntryNoInheritance(const char* name, const IParamVisibleTest& test);
  virtual ParamEntryHandle FindEntry(const char* name, const IParamVisibleTest& test);
  virtual bool CheckIfEntryExists(const char* name, const IParamVisibleTest& test);
  virtual ParamEntryHandle FindEntryPath(const char* path);
  virtual ParamEntryHandle GetMember(const char* name);
  virtual bool RequestClassLoad(const char* name, bool withBases);
  virtual ParamEntryHandle GetParent();
  virtual ParamEntryHandle GetBase();
  virtual void Save(QOStream& out, int indent, const char* eol) const;
  // Binarized form, both directions (paramBinary.cpp).
  virtual void SerializeBin(SerializeBinStream& f) = 0;
  virtual void Compact();
  virtual void ReserveEntries(int n);
  virtual void ReserveArrayElements(int n);
  virtual void CalculateCheckValue(ParamCheckValueAccumulator& sum) const = 0;
  virtual bool HasCheckValueContent() const;

  const RStringB& GetName() const { return _name; }
  void SetName(const RStringB& name) { _name = name; }

protected:
  // The reports of the defaults, each naming this entry by its context path.
  void ReportNotClass(const char* accessed) const;
  void ReportNotClassShort() const;
  void ReportNotValue() const;
  void ReportNotArray() const;

private:
  RStringB _name;
};

// "File/Class.member" for a member, "File/Class/" for a class, "name/" for a
// value or array (which knows no parent); at most 511 characters, the inner
// end cut.
RString GetContext(const ParamEntry& entry, const char* member = nullptr);

// {ParamEntryErrorInstance, ParamEntryErrorInstance}.
ParamEntryHandle ParamEntryErrorHandle();

inline bool ParamEntryHandle::IsClass() const { return entry->IsClass(); }
inline bool ParamEntryHandle::IsArray() const { return entry->IsArray(); }
inline int32_t ParamEntryHandle::ToInt() const { return entry->ToInt(); }
inline bool ParamEntryHandle::ToBool() const { return entry->ToBool(); }
inline RString ParamEntryHandle::ToString() const { return entry->ToString(); }
inline RStringB ParamEntryHandle::GetValue() const { return entry->GetValue(); }
inline IParamArrayValue& ParamEntryHandle::operator[](int index) const { return (*entry)[index]; }
inline int ParamEntryHandle::Size() const { return entry->Size(); }
inline ParamEntryHandle ParamEntryHandle::GetMember(const char* name) const { return entry->GetMember(name); }
inline ParamEntryHandle ParamEntryHandle::FindEntry(const char* name, const IParamVisibleTest& test) const
{
  return entry->FindEntry(name, test);
}

namespace ParamFileDetail
{
// "%s(%d) : %s" with this library's source name.
void ReportFault(int line, const char* message);
void ReportAssert(int line, const char* expression);
} // namespace ParamFileDetail
