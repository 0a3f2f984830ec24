#pragma once
// Classes: named containers of owned entries with a parent (the class they
// are written in) and a base (the class they derive from). Look-ups search
// the own entries without regard to case, then the base chain, and where a
// name is resolved in a class's scope the enclosing classes too. Every
// look-up result holds a lock on the class that keeps its entry alive.

#include "El/ParamFile/paramArray.hpp"
#include "El/ParamFile/paramEntry.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Containers/listBidir.hpp"
#include "Es/Containers/smartPtr.hpp"
#include "Es/Memory/countInstances.hpp"
#include "Es/Memory/refCount.hpp"

#include <cstdint>

struct ParamFileContext;

// Where class bodies come from and can be read again from.
class IParamClassSource : public RefCount
{
public:
  // Is that range ready to be read without waiting.
  virtual bool RequestData(int offset, int size) = 0;
  // Reads the class's body again.
  virtual void Restore(ParamClass& cls, const char* name) = 0;
  // Reads only the base-class name of a stored body.
  virtual bool ReadBaseName(RStringB& out, const ParamClass& cls) = 0;
  // The file whose unload list takes this source's classes.
  virtual ParamFile* GetFile() const = 0;
  virtual RStringB GetOwnerName() const = 0;
  virtual RString GetDebugName() const = 0;
  virtual RString GetSourceName() const = 0;
  virtual void SetOwnerName(RString name) = 0;
  virtual bool CanUnload() const = 0;
  virtual bool GetCachedHeader(ParamFileContext& context) const = 0;
  virtual void SetCachedHeader(const ParamFileContext& context) = 0;
};

// Optional index of a class's entry names: position of a name, or -1.
class IParamEntryIndex
{
public:
  virtual int Find(const char* name) const = 0;
  virtual bool Remove(const char* name) = 0;
  // An existing name takes the new position.
  virtual void Add(const RStringB& name, int position) = 0;
  virtual ~IParamEntryIndex() = default;
};

// Identifies a class independently of its address.
struct ParamClassId
{
  ParamClassLockPtr parent;
  RStringB name;
  RefPtr<IParamClassSource> source;
};

template <class Id>
struct SoftLinkIdTraits
{
  using IdType = Id;
};

// The record through which soft links refer to an object.
struct SoftLinkRecord
{
  void* object = nullptr;
};

// Clears the soft-link record when the object goes.
template <class Traits>
class RemoveSoftLinks
{
public:
  RemoveSoftLinks() = default;
  RemoveSoftLinks(const RemoveSoftLinks&) = delete;
  RemoveSoftLinks& operator=(const RemoveSoftLinks&) = delete;

  virtual typename Traits::IdType GetId() const = 0;
  virtual RString GetDebugName() = 0;

protected:
  ~RemoveSoftLinks()
  {
    if (_softLink) _softLink->object = nullptr;
  }

  SoftLinkRecord* _softLink = nullptr;
};

// The lock interface of a class.
class ISoftLinkParamClassTraits
{
public:
  virtual ParamClassId GetId() const = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void LockDeep() = 0;
  virtual void UnlockDeep() = 0;

protected:
  ~ISoftLinkParamClassTraits() = default;
};

// Access modes of classes and arrays.
enum ParamAccessMode : int32_t
{
  PADefault = -1, // not set: taken from the base or an enclosing class
  PAReadAndWrite = 0,
  PAAddOnly = 1,
  PAReadOnly = 2,
  PAReadOnlyVerified = 3 // read-only and covered by the check value
};

class ParamClass : public ParamEntry,
                   public RemoveSoftLinks<SoftLinkIdTraits<ParamClassId>>,
                   public ISoftLinkParamClassTraits,
                   public TLinkBidir<0>,
                   public CountInstances<ParamClass>
{
public:
  explicit ParamClass(const RStringB& name = RStringB());
  ~ParamClass() override;

  // ParamEntry
  void CopySource(const ParamEntry& other) override;
  void SetSource(IParamClassSource* source, bool deep) override;
  bool IsClass() const override { return true; }
  ParamClass* GetClassInterface() override { return this; }
  const ParamClass* GetClassInterface() const override { return this; }
  int GetOwnSize() const override { return int(sizeof(*this)); }
  int GetContentSize() const override;
  void SetAccessMode(int mode) override { _access = mode; }
  void SetAccessModeDeep(int mode) override;
  int GetAccessMode() const override { return _access; }
  IParamClassSource* GetSource() const override { return _source.GetRef(); }
  bool IsVisible(const IParamVisibleTest& test) const override;
  void SetFile(ParamFile* file) override;
  // int: sets an existing member or adds one; float: replaces any member of
  // that name; text: checks the access mode first.
  void Add(const RStringB& name, int32_t value) override;
  void Add(const RStringB& name, float value) override;
  void Add(const RStringB& name, const RStringB& value) override;
  // An existing class of that name is returned as it is.
  ParamClassLockPtr AddClass(const RStringB& name, bool guaranteedUnique = false, bool declarationOnly = false) override;
  // An existing array of that name is returned emptied.
  ParamEntryHandle AddArray(const RStringB& name) override;
  void Delete(const char* name) override;
  int GetEntryCount() const override { return _entries.Size(); }
  ParamEntryHandle GetEntry(int index) override;
  void OptimizeFind() override;
  ParamEntryHandle FindEntryNoInheritance(const char* name, const IParamVisibleTest& test) override;
  ParamEntryHandle FindEntry(const char* name, const IParamVisibleTest& test) override;
  bool CheckIfEntryExists(const char* name, const IParamVisibleTest& test) override;
  ParamEntryHandle FindEntryPath(const char* path) override;
  ParamEntryHandle GetMember(const char* name) override;
  ParamEntryHandle GetParent() override;
  ParamEntryHandle GetBase() override;
  void Compact() override { _entries.Compact(); }
  void ReserveEntries(int n) override { _entries.ReserveAtLeast(n); }
  void CalculateCheckValue(ParamCheckValueAccumulator& sum) const override;
  bool HasCheckValueContent() const override;
  // Null but for a file, which returns itself.
  virtual ParamFile* GetFile();

  // Soft links and locks
  ParamClassId GetId() const override;
  // The object's address in lower-case hexadecimal digits.
  RString GetDebugName() override;
  void Lock() override;
  void Unlock() override;
  // Lock the class, its whole subtree and its base chain.
  void LockDeep() override;
  void UnlockDeep() override;

  // The look-up the others are built on: own entries, then (searchBases) the
  // base chain, then (searchParents) the enclosing classes.
  ParamEntryHandle FindCore(const char* name, bool searchParents, bool searchBases, const IParamVisibleTest& test);
  ParamClass* GetRoot();
  // Position of the name among the entries (case-insensitive), -1 if none.
  int FindIndex(const char* name) const;
  // The insertion path of every creator; the class owns the entry from now
  // on. Returns the entry of that name the class keeps: on a duplicate name
  // the existing entry stays and the new one is destroyed.
  ParamEntry* AddEntry(ParamEntry* entry, bool guaranteedUnique);
  // Appends an entry whose name the caller knows to be new (a loader), with
  // no duplicate check. Its position, or -1 when it could not be added (it
  // is destroyed then).
  int AppendLoaded(ParamEntry* entry);
  // Reports a refused change of the member (it changes nothing itself).
  void CheckModify(const char* member) const;
  // Fills an unset access mode from the base or the enclosing classes.
  void ResolveAccess();
  // Makes the entry at index a loaded class when it is a placeholder.
  void RestoreEntry(int index);

  // --- Sources, placeholders and unloading (paramSource.cpp) ---
  RStringB GetOwnerName() const override;
  RString GetOwnerDebugName() const override;
  // Reads the subtree in (deep) and drops the source: it is never unloaded.
  void DisableStreaming(bool deep) override;
  // True when the named class (withBases: and its bases) is in memory or
  // can be read without waiting.
  bool RequestClassLoad(const char* name, bool withBases) override;
  // Makes the named entry of this class loadable, its base first.
  bool RequestBase(const char* name);
  // No placeholder whose range is not ready (deep: in loaded sub-classes too).
  bool IsLoadedOrReady(bool deep);
  // The class at index becomes a placeholder, unless something outside its
  // own subtree still holds it.
  void UnloadEntry(int index);
  // Every lock on the class comes from links inside its own subtree.
  bool CanUnloadNow();
  // Position of that very entry object, -1 if it is not one of this class's.
  int IndexOfEntry(const ParamEntry* entry) const;
  // Unloads the sub-classes that can be unloaded now, pass after pass, while
  // each pass still unloads something.
  void UnloadUnlockedEntries();
  // The entry at index as it stands: a placeholder is not restored.
  const ParamEntry* PeekEntry(int index) const { return _entries[index].GetRef(); }
  int GetSourceOffset() const { return _sourceOffset; }
  int GetSourceSize() const { return _sourceSize; }
  void SetSourceRange(int offset, int size)
  {
    _sourceOffset = offset;
    _sourceSize = size;
  }

  // --- Binarized format (paramBinary.cpp) ---
  // The class body, both directions.
  void SerializeBin(SerializeBinStream& f) override;
  // Loads the body at the stream's position; nothing of it lies past end.
  void LoadBinBody(SerializeBinStream& f, ParamFileContext& context, uint64_t end);

  // --- Sections (paramFileBin.cpp) ---
  // A class of this class or its bases; the error entry when there is none.
  ParamClassLockPtr GetSection(const char* name);

  // --- Text writer, update and ordering (paramWriter.cpp, paramUpdate.cpp) ---
  // "class Name: Base", the entries one tab deeper inside braces.
  void Save(QOStream& out, int indent, const char* eol) const override;
  // The class as text with "\r\n" line ends; the file stream's error code.
  int SaveToFile(const char* name) const;
  // Merges source into this class: its base, deletions, values, arrays and
  // sub-classes. protect: this class's access mode guards the merge; silent:
  // no notes on base changes. True when every entry of this class came from
  // source and the base is right.
  bool Update(ParamClass& source, bool& changed, bool protect, bool silent);
  bool Update(ParamClass& source);
  // Moves the entry to the end, and after it every class derived from it.
  void MoveToEnd(int index);
  // Sets the base, moving classes so that the base stands ahead of this one.
  bool SetBaseOrdered(const char* baseName, bool noMove);
  // Classes of the subtree with check-value content, children before their
  // class, and the one at an index among them.
  int GetCheckValueClassCount() const;
  ParamClass* GetCheckValueClass(int index);

  // The links, each holding a lock on the class it points to.
  ParamClass* GetParentClass() const { return _parent.GetRef(); }
  ParamClass* GetBaseClass() const { return _base.GetRef(); }
  void SetParent(ParamClass* parent) { _parent = parent; }
  void SetBase(ParamClass* base) { _base = base; }
  int GetLockCount() const { return _lockCount; }
  bool IsInList() const { return IsLinked(); }
  // Out of its tree but still locked: its last unlock destroys it.
  bool IsDetached() const { return _detached; }

protected:
  // Drops the base and parent links of this class and of every loaded class
  // below it; each dropped link unlocks the class it pointed to.
  void DropLinksDeep();
  // Links from this class's own loaded subtree (its own base and parent
  // links included) that point at target.
  int CountLinksFromSubtree(const ParamClass* target) const;
  // Removes the entry at index: destroyed, or a class still locked from
  // outside is detached and left to its last unlock.
  void RemoveEntryAt(int index);
  // Unload-list membership (the list of the source's file).
  void JoinUnloadList();
  void LeaveUnloadList();
  // Destroys (or detaches) every entry after dropping the links inside the
  // subtree, and drops the index.
  void DestroyEntries();
  // A new class that belongs to no tree, locked: it dies with its last unlock.
  static ParamClassLockPtr HoldDetached(ParamClass* fresh);

  OwnedPtr<IParamEntryIndex> _index;
  AutoArray<OwnedPtr<ParamEntry>> _entries;
  ParamClassLockPtr _base;
  ParamClassLockPtr _parent;
  int32_t _access = PADefault;
  int32_t _lockCount = 0;
  RefPtr<IParamClassSource> _source;
  int32_t _sourceOffset = -1;
  int32_t _sourceSize = 0;

private:
  bool CanUnload() const;
  // Destroys entry (a class of this tree with its links already dropped) or
  // detaches it when something outside still locks it.
  static void DestroyOrDetach(ParamEntry* entry);

  bool _detached = false;
  bool _destroying = false;

  // --- Binarized format and sources ---
  void SaveBinBody(SerializeBinStream& f, ParamFileContext& context);
  // Base named by a loaded body: an entry of the parent ahead of this class,
  // else found from the parent's base and the parent's parent.
  void SetBaseFromBin(const RStringB& name);
  bool RequestBaseChain(const char* name, int depth);
};

// A class declared by name only, defined elsewhere.
class ParamClassDecl : public ParamClass
{
public:
  explicit ParamClassDecl(const RStringB& name) : ParamClass(name) {}

  bool IsDefined() const override { return false; }
  int GetEntryCount() const override;
  ParamEntryHandle GetEntry(int index) override;
  ParamEntryHandle GetMember(const char* name) override;
  void Save(QOStream& out, int indent, const char* eol) const override;
};

// The deletion of a class when trees are merged.
class ParamClassDelete : public ParamClass
{
public:
  explicit ParamClassDelete(const RStringB& name) : ParamClass(name) {}

  bool IsDefined() const override { return false; }
  bool IsDelete() const override { return true; }
  int GetEntryCount() const override;
  ParamEntryHandle GetEntry(int index) override;
  ParamEntryHandle GetMember(const char* name) override;
  void Save(QOStream& out, int indent, const char* eol) const override;
};

// What failed member look-ups return. Never in a tree, and never changed by
// a caller: additions get a fresh class of their own, other changes are
// ignored.
class ParamEntryError final : public ParamClass
{
public:
  ParamEntryError() = default;

  bool IsError() const override { return true; }
  void CopySource(const ParamEntry&) override {}
  void SetSource(IParamClassSource*, bool) override {}
  void SetAccessMode(int) override {}
  void SetAccessModeDeep(int) override {}
  void SetFile(ParamFile*) override {}
  void Add(const RStringB&, int32_t) override {}
  void Add(const RStringB&, float) override {}
  void Add(const RStringB&, const RStringB&) override {}
  ParamClassLockPtr AddClass(const RStringB& name, bool guaranteedUnique = false, bool declarationOnly = false) override;
  ParamEntryHandle AddArray(const RStringB& name) override;
  void OptimizeFind() override {}
  void ReserveEntries(int) override {}
};

// The one instance, built by the first call (the start-up makes it, before
// any configuration code runs) and destroyed at exit.
ParamEntryError& GetParamEntryError();
// The same instance by name, bound while this library's globals are made.
extern ParamEntryError& ParamEntryErrorInstance;

// The shared name that sets a class's access mode when the class is read.
// Built on first use, so that it goes before the output hook and the string
// bank at exit.
const RStringB& ParamAccessName();
