/*
 * Holds a tree of named entries in memory, in which a class owns its entries and lock counts
 * decide how long a class stays. A lock comes from a handle, a lock pointer or the parent and base
 * links of other classes, so tearing down a subtree starts by dropping the links inside it. At
 * zero locks a class in a tree may wait on its file's unload list, while one outside the tree
 * deletes itself. Look-ups go through FindIndex and FindCore, which read a placeholder in before
 * handing it out. The Add methods insert through AddEntry, and removal runs through RemoveEntryAt,
 * which keeps the optional name index in step.
 */
#include "El/ParamFile/paramClass.hpp"

#include "El/ParamFile/paramFile.hpp"
#include "El/ParamFile/paramIndex.hpp"
#include "El/QStream/qstream.hpp"
#include "Es/Framework/appFrame.hpp"

#include <cstring>
#include <new>

using ParamFileDetail::ReportAssert;
using ParamFileDetail::ReportFault;

ParamEntryError& GetParamEntryError()
{
  static ParamEntryError instance;
  return instance;
}

// Another file's global initializer may run before this reference is bound; calling
// GetParamEntryError() there works, since the instance is built on first use.
ParamEntryError& ParamEntryErrorInstance = GetParamEntryError();

const RStringB& ParamAccessName()
{
  static const RStringB name("access");
  return name;
}

namespace
{
// The class of a loaded entry; placeholders answer silently.
ParamClass* LoadedClass(ParamEntry* entry)
{
  return entry->GetPlaceholderInterface() ? nullptr : entry->GetClassInterface();
}

const ParamClass* LoadedClass(const ParamEntry* entry)
{
  return entry->GetClassInterface();
}

// Empties the slot without deleting its entry.
ParamEntry* TakeEntry(OwnedPtr<ParamEntry>& slot)
{
  // The slot is rebuilt in place without running its destructor, which would delete the entry. It
  // is null afterwards, and the caller owns the returned pointer.
  ParamEntry* entry = slot.GetRef();
  ::new (static_cast<void*>(&slot)) OwnedPtr<ParamEntry>();
  return entry;
}

void AddNameBytes(ParamCheckValueAccumulator& sum, const RStringB& name)
{
  if (name.GetLength() > 0) sum.Add(name.CStr(), name.GetLength());
}
} // namespace

ParamEntryHandle ParamEntryErrorHandle()
{
  // The error entry is its own holder, so the handle has a real class to lock.
  ParamEntryError& error = GetParamEntryError();
  return ParamEntryHandle(&error, &error);
}

// --- Lock pointers and handles ------------------------------------------------

ParamClassLockPtr::ParamClassLockPtr(ParamClass* cls) : _ptr(cls)
{
  if (cls) cls->Lock();
}

ParamClassLockPtr::ParamClassLockPtr(const ParamClassLockPtr& source) : ParamClassLockPtr(source._ptr) {}

ParamClassLockPtr& ParamClassLockPtr::operator=(ParamClass* cls)
{
  // The new class is locked before the old one is unlocked. Assigning the class already held moves
  // its count from 1 to 2 and back to 1; the other order would touch 0 and could delete a detached
  // class.
  if (cls) cls->Lock();
  ParamClass* old = _ptr;
  _ptr = cls;
  if (old) old->Unlock();
  return *this;
}

void ParamClassLockPtr::Free()
{
  // The pointer is cleared before the unlock, because Unlock may delete the class and, with it,
  // things that lead back to this pointer.
  ParamClass* old = _ptr;
  _ptr = nullptr;
  if (old) old->Unlock();
}

ParamEntryHandle::ParamEntryHandle(ParamClass* holderClass, ParamEntry* foundEntry)
  : holder(holderClass), entry(foundEntry)
{
}

// ParamClass has several base classes, so the cast brings the pointer to its ParamEntry part
// before comparing. A null class matches an empty handle.
bool ParamEntryHandle::IsEntry(const ParamClass* cls) const { return entry == static_cast<const ParamEntry*>(cls); }

// --- Life ---------------------------------------------------------------------

ParamClass::ParamClass(const RStringB& name) : ParamEntry(name) {}

ParamClass::~ParamClass()
{
  // From here on Unlock only counts. Otherwise the links dropped below could bring a detached
  // class to its last unlock and delete it a second time.
  _destroying = true;
  // The links inside the subtree go first, so that the lock count tells
  // only of holders outside it.
  for (int i = 0; i < _entries.Size(); i++)
    if (ParamClass* cls = LoadedClass(_entries[i].GetRef())) cls->DropLinksDeep();
  if (_lockCount != 0)
  {
    LogMessage("Class %s destroyed with lock count %d", GetName().CStr(), int(_lockCount));
    ReportFault(__LINE__, "Class destroyed, but still locked");
  }
  // Must come before _source is freed: the list is found through the source's file.
  LeaveUnloadList();
  if (IsInList()) ReportAssert(__LINE__, "!IsInList()");
  _source.Free();
  _parent.Free();
  _base.Free();
  DestroyEntries();
}

void ParamClass::DestroyEntries()
{
  // All links go before any entry is destroyed, since siblings can lock each other. If B derives
  // from A, B's base link holds A at count 1, and destroying A first would detach it instead of
  // deleting it.
  for (int i = 0; i < _entries.Size(); i++)
    if (ParamClass* cls = LoadedClass(_entries[i].GetRef())) cls->DropLinksDeep();
  for (int i = 0; i < _entries.Size(); i++) DestroyOrDetach(TakeEntry(_entries[i]));
  _entries.Clear();
  _index.Free();
}

// Takes over the entry, which must already be out of its slot. Values and placeholders are deleted
// at once, and so is a class with no locks left.
void ParamClass::DestroyOrDetach(ParamEntry* entry)
{
  if (!entry) return;
  ParamClass* cls = LoadedClass(entry);
  if (cls && cls->_lockCount > 0)
  {
    // Still in use by a handle or as some class's base: it lives on outside
    // the tree until its last unlock. The file may go first, so its values
    // no longer reach the file's evaluator.
    cls->_detached = true;
    cls->SetFile(nullptr);
    return;
  }
  delete entry;
}

ParamClassLockPtr ParamClass::HoldDetached(ParamClass* fresh)
{
  // With the flag set before the first lock, releasing the returned pointer and its copies ends in
  // Unlock's detached branch, which deletes the class.
  fresh->_detached = true;
  return ParamClassLockPtr(fresh);
}

void ParamClass::DropLinksDeep()
{
  // The own parent link goes first. When the sub-classes' links then bring this class's count to
  // zero, JoinUnloadList sees no parent and keeps it off the list.
  _parent.Free();
  _base.Free();
  for (int i = 0; i < _entries.Size(); i++)
    if (ParamClass* cls = LoadedClass(_entries[i].GetRef())) cls->DropLinksDeep();
}

// Unlock compares this number with the lock count to find out whether anyone outside still holds
// the class. With two loaded sub-classes linked to it as parent, one of them also deriving from
// it, the result is 3; a lock count of 3 then means no outside holder.
int ParamClass::CountLinksFromSubtree(const ParamClass* target) const
{
  int count = 0;
  if (_base.GetRef() == target) count++;
  if (_parent.GetRef() == target) count++;
  for (int i = 0; i < _entries.Size(); i++)
    if (const ParamClass* cls = LoadedClass(static_cast<const ParamEntry*>(_entries[i].GetRef())))
      count += cls->CountLinksFromSubtree(target);
  return count;
}

void ParamClass::RemoveEntryAt(int index)
{
  ParamEntry* entry = TakeEntry(_entries[index]);
  _entries.Delete(index);
  if (!_index.IsNull())
  {
    // The later entries moved up by one.
    _index->Remove(entry->GetName().CStr());
    // Add overwrites the stored position of a known name. Removing index 1 from a, b, c, d sets c
    // to 1 and d to 2.
    for (int i = index; i < _entries.Size(); i++) _index->Add(_entries[i]->GetName(), i);
  }
  // Comes last, because the entry's name is still needed for the index above and the entry may be
  // deleted here.
  DestroyOrDetach(entry);
}

// --- Locks and the unload list ------------------------------------------------

bool ParamClass::CanUnload() const { return !_source.IsNull() && _source->CanUnload(); }

void ParamClass::JoinUnloadList()
{
  // A class without a parent, such as a root or one whose links were dropped, does not join, nor
  // does one whose source cannot unload.
  if (!_parent || !CanUnload() || IsInList()) return;
  ParamFile* file = _source->GetFile();
  if (!file)
  {
    ReportFault(__LINE__, "We need a file for unloading");
    return;
  }
  // Out of the file's tree (a detached class, read again from its source,
  // may outlive the file): it waits on no list.
  if (GetRoot()->GetFile() != file) return;
  file->AddToUnloadList(this);
}

void ParamClass::LeaveUnloadList()
{
  if (!IsInList()) return;
  ParamFile* file = _source.IsNull() ? nullptr : _source->GetFile();
  if (!file)
  {
    ReportFault(__LINE__, "We need a file for unloading");
    return;
  }
  file->RemoveFromUnloadList(this);
}

void ParamClass::Lock()
{
  // Only the step from 0 to 1 matters to the list: a class waits there only while nothing locks
  // it.
  if (_lockCount++ == 0) LeaveUnloadList();
}

// May delete this object, so a caller must not touch the class after giving up its lock. A
// detached class goes once only its own subtree's links remain; a class in a tree joins the unload
// list at zero.
void ParamClass::Unlock()
{
  --_lockCount;
  if (_destroying) return;
  if (_detached)
  {
    // Only links from its own subtree left: nobody can reach it any more.
    if (_lockCount <= 0 || _lockCount == CountLinksFromSubtree(this)) delete this;
    return;
  }
  if (_lockCount == 0) JoinUnloadList();
}

void ParamClass::LockDeep()
{
  // This class is locked before its placeholders are read in, so it is off the unload list while
  // the walk runs.
  Lock();
  for (int i = 0; i < _entries.Size(); i++)
  {
    RestoreEntry(i);
    if (ParamClass* cls = LoadedClass(_entries[i].GetRef())) cls->LockDeep();
  }
  if (_base) _base->LockDeep();
}

// Undoes LockDeep in reverse, with this class's own lock last. Both walk the entries as they
// stand, so the tree must not change between the two calls: a class added meanwhile would be
// unlocked without having been locked.
void ParamClass::UnlockDeep()
{
  if (_base) _base->UnlockDeep();
  for (int i = 0; i < _entries.Size(); i++)
    if (ParamClass* cls = LoadedClass(_entries[i].GetRef())) cls->UnlockDeep();
  Unlock();
}

// The id copies the parent's lock pointer, so the parent stays locked for as long as the id
// exists.
ParamClassId ParamClass::GetId() const { return ParamClassId{_parent, GetName(), _source}; }

RString ParamClass::GetDebugName() { return Format("%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this))); }

// --- Sources ------------------------------------------------------------------

void ParamClass::SetSource(IParamClassSource* source, bool deep)
{
  // The unload list belongs to the old source's file, so the class leaves it before the source
  // changes and joins again under the new one if nothing locks it.
  LeaveUnloadList();
  _source = source;
  if (_lockCount == 0) JoinUnloadList();
  if (!deep) return;
  for (int i = 0; i < _entries.Size(); i++)
    if (_entries[i]->IsClass()) _entries[i]->SetSource(source, deep);
}

void ParamClass::CopySource(const ParamEntry& other)
{
  if (!other.IsClass())
  {
    ReportFault(__LINE__, "Cannot get a source from non-class");
    return;
  }
  const ParamClass* cls = other.GetClassInterface();
  if (!cls)
  {
    ReportFault(__LINE__, "Not a class?");
    return;
  }
  LeaveUnloadList();
  // Offset and size travel with the source: they are the range in which that source finds the
  // body.
  _source = cls->_source;
  _sourceOffset = cls->_sourceOffset;
  _sourceSize = cls->_sourceSize;
  if (_lockCount == 0) JoinUnloadList();
}

// RestoreEntry: paramSource.cpp.

// --- Sizes, access, files -----------------------------------------------------

int ParamClass::GetContentSize() const
{
  int size = _entries.MaxSize() * int(sizeof(void*));
  for (int i = 0; i < _entries.Size(); i++) size += _entries[i]->GetOwnSize() + _entries[i]->GetContentSize();
  return size;
}

void ParamClass::SetAccessModeDeep(int mode)
{
  _access = mode;
  for (int i = 0; i < _entries.Size(); i++) _entries[i]->SetAccessModeDeep(mode);
}

bool ParamClass::IsVisible(const IParamVisibleTest& test) const
{
  // The test is repeated at each level up to the root, so one hidden enclosing class hides
  // everything below it.
  const ParamClass* parent = _parent.GetRef();
  if (!parent) return test.IsRootVisible(*this);
  if (!test.IsEntryVisible(*parent, *this)) return false;
  return parent->IsVisible(test);
}

void ParamClass::SetFile(ParamFile* file)
{
  // A plain class stores no file itself; it only passes the pointer down to its entries.
  for (int i = 0; i < _entries.Size(); i++) _entries[i]->SetFile(file);
}

ParamFile* ParamClass::GetFile() { return nullptr; }

void ParamClass::CheckModify(const char* member) const
{
  RString path = GetContext(*this, member);
  // Modes 2 and 3 count as read-only, 1 as add-only; for 0 and the unset -1 nothing is logged.
  if (_access >= PAReadOnly)
    LogMessage("Trying to modify read-only entry %s", path.CStr());
  else if (_access == PAAddOnly)
    LogMessage("Trying to modify add-only entry %s", path.CStr());
}

void ParamClass::ResolveAccess()
{
  if (_access != PADefault) return;
  if (_base && _base->GetAccessMode() >= 0)
  {
    _access = _base->GetAccessMode();
    return;
  }
  // The nearest set mode wins, and at each level the class's own mode comes before its base's.
  // With no own base, a parent at -1 whose base has 2 and a grandparent at 0, the result is 2. If
  // none is set, the mode stays -1.
  for (ParamClass* parent = _parent.GetRef(); parent; parent = parent->_parent.GetRef())
  {
    if (parent->GetAccessMode() >= 0)
    {
      _access = parent->GetAccessMode();
      return;
    }
    if (parent->_base && parent->_base->GetAccessMode() >= 0)
    {
      _access = parent->_base->GetAccessMode();
      return;
    }
  }
}

void ParamClass::OptimizeFind()
{
  // A root may be indexed even when its source can unload, since only a class with a parent joins
  // the unload list.
  if (_parent && CanUnload())
  {
    ReportWarning("%s: Cannot optimize entry find for restorable classes", GetContext(*this).CStr());
    return;
  }
  _index = new ParamEntryIndex(_entries);
}

// --- Look-ups -----------------------------------------------------------------

int ParamClass::FindIndex(const char* name) const
{
  if (!_index.IsNull()) return _index->Find(name);
  for (int i = 0; i < _entries.Size(); i++)
    if (ArrayDetail::EqualNoCase(_entries[i]->GetName().CStr(), name)) return i;
  return -1;
}

ParamEntryHandle ParamClass::FindCore(const char* name, bool searchParents, bool searchBases,
                                      const IParamVisibleTest& test)
{
  int i = FindIndex(name);
  if (i >= 0)
  {
    ParamEntry* entry = _entries[i].GetRef();
    // Visibility is tested before the restore, so a hidden placeholder is not read in. A hidden
    // entry is logged but does not end the search: bases and parents may still supply the name.
    if (test.IsEntryVisible(*this, *entry))
    {
      RestoreEntry(i);
      // The slot is read again because the restore may have put a new object there.
      entry = _entries[i].GetRef();
      // A class found is its own holder, so the handle locks that class; a value or array is held
      // through the class it sits in.
      if (ParamClass* cls = entry->GetClassInterface()) return ParamEntryHandle(cls, cls);
      return ParamEntryHandle(this, entry);
    }
    LogMessage("Entry %s in %s is not visible", entry->GetName().CStr(), GetName().CStr());
  }
  if (searchBases && _base)
  {
    // Never the parents of a base.
    ParamEntryHandle found = _base->FindCore(name, false, searchBases, test);
    if (found.entry) return found;
  }
  // The parent is searched together with its bases. For C deriving from B, written in P which
  // derives from Q, the order is C, B, P, Q.
  if (searchParents && _parent) return _parent->FindCore(name, searchParents, searchBases, test);
  return ParamEntryHandle();
}

ParamEntryHandle ParamClass::FindEntryNoInheritance(const char* name, const IParamVisibleTest& test)
{
  return FindCore(name, false, false, test);
}

ParamEntryHandle ParamClass::FindEntry(const char* name, const IParamVisibleTest& test)
{
  return FindCore(name, false, true, test);
}

bool ParamClass::CheckIfEntryExists(const char* name, const IParamVisibleTest& test)
{
  // Answers from names alone: no placeholder is read in here. The walk follows the base chain to
  // its end and then asks the parent of the last base, not that of the class it started from.
  int i = FindIndex(name);
  if (i >= 0)
  {
    const ParamEntry& entry = *_entries[i];
    if (test.IsEntryVisible(*this, entry)) return true;
    LogMessage("Entry %s in %s is not visible", entry.GetName().CStr(), GetName().CStr());
  }
  // A class with a base does not ask its parent.
  if (_base) return _base->CheckIfEntryExists(name, test);
  if (_parent) return _parent->CheckIfEntryExists(name, test);
  return false;
}

ParamEntryHandle ParamClass::FindEntryPath(const char* path)
{
  // The result is the deepest class reached, starting with this one. For "A/B/C" with no B in A it
  // is A, and a last component that names a value leaves the class before it. A null or empty path
  // gives this class.
  ParamEntryHandle result(this, this);
  if (!path) return result;
  const char* rest = path;
  while (*rest)
  {
    const char* slash = strchr(rest, '/');
    ParamClass* current = result.entry->GetClassInterface();
    if (!slash)
    {
      ParamEntryHandle found = current->FindEntry(rest, *DefaultVisibleTest);
      if (found.entry && found.entry->GetClassInterface()) result = found;
      return result;
    }
    RString component(rest, int(slash - rest));
    ParamEntryHandle found = current->FindEntry(component.CStr(), *DefaultVisibleTest);
    if (!found.entry || !found.entry->GetClassInterface()) return result;
    result = found;
    rest = slash + 1;
  }
  return result;
}

ParamEntryHandle ParamClass::GetMember(const char* name)
{
  ParamEntryHandle found = FindEntry(name, *DefaultVisibleTest);
  if (found.entry)
  {
    if (ParamClass* cls = found.entry->GetClassInterface()) return ParamEntryHandle(cls, cls);
    // The holder is this class even when the entry lives in a base: this
    // class's base link keeps the base loaded.
    return ParamEntryHandle(this, found.entry);
  }
  // A missing member gives the error entry and not an empty handle, so a caller can go on using
  // the result without a test.
  ReportErrorLevel(3, "No entry '%s'.", GetContext(*this, name).CStr());
  return ParamEntryErrorHandle();
}

ParamEntryHandle ParamClass::GetEntry(int index)
{
  // An index out of range gives the error entry, with no report from here.
  if (index < 0 || index >= _entries.Size()) return ParamEntryErrorHandle();
  RestoreEntry(index);
  return ParamEntryHandle(this, _entries[index].GetRef());
}

ParamEntryHandle ParamClass::GetParent()
{
  // No parent gives an empty handle, unlike GetMember's error entry, so callers must test it.
  // GetBase does the same.
  if (!_parent) return ParamEntryHandle();
  return ParamEntryHandle(_parent.GetRef(), _parent.GetRef());
}

ParamEntryHandle ParamClass::GetBase()
{
  if (!_base) return ParamEntryHandle();
  return ParamEntryHandle(_base.GetRef(), _base.GetRef());
}

ParamClass* ParamClass::GetRoot()
{
  ParamClass* cls = this;
  while (cls->_parent) cls = cls->_parent.GetRef();
  return cls;
}

// --- Contents -----------------------------------------------------------------

ParamEntry* ParamClass::AddEntry(ParamEntry* entry, bool guaranteedUnique)
{
  int i = FindIndex(entry->GetName().CStr());
  if (i < 0)
  {
    int position = _entries.Append();
    if (position < 0)
    {
      // The entry could not be stored, so it is disposed of here, and callers must expect null.
      DestroyOrDetach(entry);
      return nullptr;
    }
    _entries[position] = entry;
    if (!_index.IsNull()) _index->Add(entry->GetName(), position);
    return entry;
  }
  ParamEntry* existing = _entries[i].GetRef();
  // The flag only adds a report: with or without it the existing entry is kept. Callers must go on
  // with the returned pointer, as the one they passed in may be deleted.
  if (guaranteedUnique)
  {
    ReportFault(__LINE__, "Guaranteed unique Entry already exists");
    ReportWarning("Config: '%s' already defined in '%s'.", existing->GetName().CStr(), GetName().CStr());
  }
  ReportFault(__LINE__, "Entry already exists");
  ReportError("Config: '%s' already defined in '%s'.", existing->GetName().CStr(), GetName().CStr());
  // The existing entry stays: handles may already hold it.
  if (ParamClass* cls = LoadedClass(entry)) cls->DropLinksDeep();
  // The new class's subtree has just let go of it, so a lock still counted now comes from outside,
  // and the class is detached instead of deleted.
  DestroyOrDetach(entry);
  return existing;
}

void ParamClass::Add(const RStringB& name, int32_t value)
{
  ParamEntryHandle found = FindEntryNoInheritance(name.CStr(), *DefaultVisibleTest);
  if (found.entry)
  {
    found.entry->SetValue(value);
    return;
  }
  // A member that DefaultVisibleTest hides is not found above, yet AddEntry still meets its name,
  // reports the duplicate and keeps the old entry.
  AddEntry(new ParamValueSpec<ParamRawValueInt>(name, ParamRawValueInt{value}), true);
}

void ParamClass::Add(const RStringB& name, float value)
{
  // Deleting first lets a member of any kind give way to the float; the new entry then stands at
  // the end.
  Delete(name.CStr());
  AddEntry(new ParamValueSpec<ParamRawValueFloat>(name, ParamRawValueFloat{value}), true);
}

void ParamClass::Add(const RStringB& name, const RStringB& value)
{
  // Modes 2 and 3 refuse the call outright. Mode 1 lets a new name in but leaves an existing
  // member's value alone, and modes -1 and 0 allow both.
  if (_access >= PAReadOnly)
  {
    CheckModify(name.CStr());
    return;
  }
  ParamEntryHandle found = FindEntryNoInheritance(name.CStr(), *DefaultVisibleTest);
  if (found.entry)
  {
    if (_access < PAAddOnly)
      found.entry->SetValue(value);
    else
      CheckModify(name.CStr());
    return;
  }
  auto* entry = new ParamValueSpec<ParamRawValue>(name);
  entry->SetValue(value);
  AddEntry(entry, true);
}

ParamClassLockPtr ParamClass::AddClass(const RStringB& name, bool guaranteedUnique, bool declarationOnly)
{
  if (_access >= PAReadOnly)
  {
    CheckModify(name.CStr());
    return ParamClassLockPtr();
  }
  if (!guaranteedUnique)
  {
    ParamEntryHandle found = FindEntryNoInheritance(name.CStr(), *DefaultVisibleTest);
    if (found.entry)
    {
      if (!found.entry->IsClass()) ReportAssert(__LINE__, "entry->IsClass()");
      return ParamClassLockPtr(found.entry->GetClassInterface());
    }
  }
  ParamClass* cls = declarationOnly ? new ParamClassDecl(name) : new ParamClass(name);
  // The parent link locks this class, so a class with loaded sub-classes normally stays locked.
  // AddEntry drops the link again if the name turns out to be taken.
  cls->_parent = this;
  ParamEntry* kept = AddEntry(cls, true);
  if (kept && kept != cls)
  {
    // A duplicate: the existing member stays and is what the caller gets.
    int i = FindIndex(name.CStr());
    // The kept member may be a placeholder, and restoring it can replace the object in the slot,
    // so the pointer is fetched again.
    RestoreEntry(i);
    kept = _entries[i].GetRef();
  }
  return ParamClassLockPtr(kept ? kept->GetClassInterface() : nullptr);
}

ParamEntryHandle ParamClass::AddArray(const RStringB& name)
{
  if (_access >= PAReadOnly)
  {
    CheckModify(name.CStr());
    return ParamEntryHandle();
  }
  ParamEntryHandle found = FindEntryNoInheritance(name.CStr(), *DefaultVisibleTest);
  if (found.entry)
  {
    if (!found.entry->IsArray()) ReportAssert(__LINE__, "entry->IsArray()");
    found.entry->Clear();
    return found;
  }
  ParamEntry* kept = AddEntry(new ParamArray(name), true);
  if (!kept) return ParamEntryHandle();
  return ParamEntryHandle(this, kept);
}

void ParamClass::Delete(const char* name)
{
  int i = FindIndex(name);
  if (i < 0) return;
  ParamClass* cls = LoadedClass(_entries[i].GetRef());
  // When this class's source can read its classes again, the class goes as
  // an unload takes it; one still held from outside stays loaded.
  if (cls && CanUnload())
  {
    UnloadEntry(i);
    // After a successful unload the slot holds a placeholder and this gives null; a class still
    // held from outside is returned as before.
    cls = LoadedClass(_entries[i].GetRef());
  }
  // A class that stays lets go of its links and those of its subtree; an
  // unloaded one holds none.
  if (cls) cls->DropLinksDeep();
  RemoveEntryAt(i);
}

// --- Check value --------------------------------------------------------------

void ParamClass::CalculateCheckValue(ParamCheckValueAccumulator& sum) const
{
  // Only mode 3 puts a class's own values into the sum. Sub-classes are visited in any case, since
  // one of them may be covered on its own.
  bool covered = _access > PAReadOnly;
  for (int i = 0; i < _entries.Size(); i++)
  {
    // Placeholders are read in first, so the sum does not depend on what happens to be loaded. The
    // cast is needed because restoring changes the entry slot.
    const_cast<ParamClass*>(this)->RestoreEntry(i);
    const ParamEntry& entry = *_entries[i];
    if (covered || entry.IsClass()) entry.CalculateCheckValue(sum);
  }
  if (!covered) return;
  // The names follow the entries, and including the base's name makes a change of base show in the
  // sum.
  AddNameBytes(sum, GetName());
  if (_base) AddNameBytes(sum, _base->GetName());
}

bool ParamClass::HasCheckValueContent() const
{
  // A covered class counts even with no entries; otherwise one covered sub-class at any depth is
  // enough.
  if (_access > PAReadOnly) return true;
  for (int i = 0; i < _entries.Size(); i++)
    if (const ParamClass* cls = LoadedClass(static_cast<const ParamEntry*>(_entries[i].GetRef())))
      if (cls->HasCheckValueContent()) return true;
  return false;
}

// --- Declarations and deletions -----------------------------------------------

namespace
{
void ReportNotDefined(const ParamClass& cls)
{
  ReportErrorLevel(3, "class '%s' is not defined", GetContext(cls).CStr());
}

void ReportNotDefinedAccess(const ParamClass& cls, const char* name)
{
  // A null name is printed as empty text, because passing null for %s is undefined.
  ReportErrorLevel(3, "class '%s' is not defined ('%s' accessed)", GetContext(cls).CStr(), name ? name : "");
}

void SaveStatement(QOStream& out, int indent, const char* keyword, const RStringB& name, const char* eol)
{
  // Writes one indented line such as "class Name;" or "delete Name;", without base or braces.
  ParamValueDetail::SaveIndent(out, indent);
  out << keyword;
  out << name.CStr();
  out.Put(';');
  out << eol;
}
} // namespace

int ParamClassDecl::GetEntryCount() const
{
  // Asking a declaration for contents is reported, then answered as for an empty class, so a loop
  // over the entries ends at once.
  ReportNotDefined(*this);
  return 0;
}

ParamEntryHandle ParamClassDecl::GetEntry(int)
{
  ReportNotDefined(*this);
  return ParamEntryErrorHandle();
}

ParamEntryHandle ParamClassDecl::GetMember(const char* name)
{
  ReportNotDefinedAccess(*this, name);
  return ParamEntryErrorHandle();
}

void ParamClassDecl::Save(QOStream& out, int indent, const char* eol) const
{
  SaveStatement(out, indent, "class ", GetName(), eol);
}

int ParamClassDelete::GetEntryCount() const
{
  // A deletion answers content queries as a declaration does: a report, then no entries.
  ReportNotDefined(*this);
  return 0;
}

ParamEntryHandle ParamClassDelete::GetEntry(int)
{
  ReportNotDefined(*this);
  return ParamEntryErrorHandle();
}

ParamEntryHandle ParamClassDelete::GetMember(const char* name)
{
  ReportNotDefinedAccess(*this, name);
  return ParamEntryErrorHandle();
}

void ParamClassDelete::Save(QOStream& out, int indent, const char* eol) const
{
  SaveStatement(out, indent, "delete ", GetName(), eol);
}

// --- The error entry ----------------------------------------------------------

ParamClassLockPtr ParamEntryError::AddClass(const RStringB& name, bool, bool declarationOnly)
{
  // The new class is not linked to the shared error entry. It lives only as long as the caller or
  // a handle keeps it locked, and what is written to it goes with it.
  return HoldDetached(declarationOnly ? new ParamClassDecl(name) : new ParamClass(name));
}

ParamEntryHandle ParamEntryError::AddArray(const RStringB& name)
{
  ParamClassLockPtr holder = HoldDetached(new ParamClass);
  // The returned handle locks the temporary class before the local pointer lets go, so the array
  // lives until the last handle to it is released.
  return holder->AddArray(name);
}
