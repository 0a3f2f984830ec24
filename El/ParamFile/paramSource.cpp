/*
 * Class bodies are read from a binarized file when they are needed and dropped again when nothing
 * outside holds them. RestoreEntry swaps a placeholder for a class and has the source fill it;
 * UnloadEntry puts a placeholder with the same source, offset and size back into the slot. The
 * Request methods ask the source whether the data is there, so a caller can ask again until a
 * class and its bases are ready. RestoreDepth, one counter per thread, bounds restores that start
 * other restores. Sources that cannot unload report a fault when they are asked to restore a
 * class.
 */
#include "El/ParamFile/paramSource.hpp"

#include "El/ParamFile/paramFile.hpp"
#include "Es/Framework/appFrame.hpp"

#include <memory>

using ParamFileDetail::ReportAssert;
using ParamFileDetail::ReportFault;

namespace
{
RStringB LowerShared(const RString& name)
{
  // The text may be shared with others: lower a copy of our own.
  RString copy(name.CStr());
  copy.Lower();
  return RStringB(copy);
}
} // namespace

// --- Named sources ------------------------------------------------------------

ParamClassOwner::ParamClassOwner(const RString& ownerName) : _ownerName(LowerShared(ownerName)) {}

RString ParamClassOwner::GetDebugName() const
{
  return Format("%s:%s", _ownerName.CStr(), GetSourceName().CStr());
}

void ParamClassOwner::SetOwnerName(RString name) { _ownerName = LowerShared(name); }

ParamClassOwnerFilename::ParamClassOwnerFilename(const RString& ownerName, ParamFile* file, const RStringB& fileName)
  : ParamClassOwner(ownerName), _file(file), _fileName(fileName)
{
  _in.Open(fileName.CStr());
}

QIStream* ParamClassOwnerFilename::CopyStream() const
{
  // Our own stream never reads: a page held there would mean a request
  // still runs on it.
  if (_in.CurrentPage().length != 0) ReportAssert(__LINE__, "_in.IsFlushed()");
  return _in.Clone();
}

bool ParamClassOwnerFilename::RequestData(int offset, int size)
{
  // An empty range needs no data and counts as ready. This also keeps a negative size away from
  // the cast to uint32_t, where -1 would become 4294967295.
  if (size < 1) return true;
  std::unique_ptr<QIStream> in(CopyStream());
  return in->RequestData(nullptr, nullptr, 100, QFileSize(uint32_t(offset)), QFileSize(uint32_t(size)));
}

void ParamClassOwnerFilename::Restore(ParamClass& cls, const char*)
{
  // RestoreEntry has set the source, offset and size on cls before it calls this; the name is not
  // used.
  std::unique_ptr<QIStream> in(CopyStream());
  RestoreClassFromBin(*in, *this, cls);
}

bool ParamClassOwnerFilename::ReadBaseName(RStringB& out, const ParamClass& cls)
{
  std::unique_ptr<QIStream> in(CopyStream());
  return ReadBaseNameFromBin(*in, *this, out, cls);
}

bool ParamClassOwnerFilename::GetCachedHeader(ParamFileContext& context) const
{
  // The version starts at -1, so the answer is false until SetCachedHeader has stored a version of
  // 8 or more. On false, context is left as it was.
  if (_cachedVersion < 8) return false;
  context.source = const_cast<ParamClassOwnerFilename*>(this);
  context.version = _cachedVersion;
  context.eager = _cachedEager;
  context.enumOffset = _cachedEnumOffset;
  return true;
}

void ParamClassOwnerFilename::SetCachedHeader(const ParamFileContext& context)
{
  // The source is not stored, because GetCachedHeader fills in this object itself.
  _cachedVersion = context.version;
  _cachedEager = context.eager;
  _cachedEnumOffset = context.enumOffset;
}

void ParamClassOwnerNoUnload::Restore(ParamClass&, const char*) { ReportFault(__LINE__, "Not implemented"); }

bool ParamClassOwnerNoUnload::ReadBaseName(RStringB&, const ParamClass&)
{
  ReportFault(__LINE__, "Not implemented");
  // out stays as it was. RequestBaseChain passes in an empty name, so it goes on as for a class
  // without a base.
  return true;
}

void ParamClassOwnerEntry::Restore(ParamClass&, const char*) { ReportFault(__LINE__, "Not implemented"); }

RString ParamClassOwnerEntry::GetSourceName() const
{
  return Format("entry-%s", _entry ? GetContext(*_entry).CStr() : "");
}

void ParamClassOwnerIndirectNoUnload::Restore(ParamClass&, const char*) { ReportFault(__LINE__, "Not implemented"); }

bool ParamClassOwnerIndirectNoUnload::ReadBaseName(RStringB&, const ParamClass&)
{
  ReportFault(__LINE__, "Not implemented");
  return true;
}

RStringB ParamClassOwnerIndirectNoUnload::GetOwnerName() const
{
  return _inner.IsNull() ? RStringB() : _inner->GetOwnerName();
}

RString ParamClassOwnerIndirectNoUnload::GetDebugName() const
{
  return Format("%s:%s", GetOwnerName().CStr(), GetSourceName().CStr());
}

RString ParamClassOwnerIndirectNoUnload::GetSourceName() const
{
  return Format("(%s - no unload)", _inner.IsNull() ? "" : _inner->GetSourceName().CStr());
}

void ParamClassOwnerIndirectNoUnload::SetOwnerName(RString)
{
  ReportFault(__LINE__, "SetOwnerName should never be used on indirect classes");
}

// --- Placeholders -------------------------------------------------------------

void ParamClassPlaceholder::SetSource(IParamClassSource* source, bool) { _source = source; }

// Reports and returns null, because the body is not in memory. Code that may meet a placeholder
// asks GetPlaceholderInterface first, as LoadedClassOf does.
ParamClass* ParamClassPlaceholder::GetClassInterface()
{
  LogMessage("Getting class from %s", GetName().CStr());
  ReportFault(__LINE__, "Cannot get interface of unloaded class");
  return nullptr;
}

int ParamClassPlaceholder::GetEntryCount() const
{
  ReportFault(__LINE__, "Not implemented");
  return ParamEntry::GetEntryCount();
}

void ParamClassPlaceholder::SerializeBin(SerializeBinStream&) { ReportFault(__LINE__, "Not implemented"); }

void ParamClassPlaceholder::CalculateCheckValue(ParamCheckValueAccumulator&) const
{
  ReportFault(__LINE__, "Not implemented");
}

// --- Class operations ---------------------------------------------------------

namespace
{
// Restores nested inside restores (a base found while a body is read) are
// bounded like the bodies themselves.
thread_local int RestoreDepth = 0;

ParamClass* LoadedClassOf(ParamEntry* entry)
{
  return entry->GetPlaceholderInterface() ? nullptr : entry->GetClassInterface();
}
} // namespace

RStringB ParamClass::GetOwnerName() const
{
  if (_source.IsNull())
  {
    ReportFault(__LINE__, "No owner");
    return RStringB();
  }
  return _source->GetOwnerName();
}

RString ParamClass::GetOwnerDebugName() const
{
  if (_source.IsNull())
  {
    ReportFault(__LINE__, "No owner");
    return RString();
  }
  return _source->GetDebugName();
}

int ParamClass::IndexOfEntry(const ParamEntry* entry) const
{
  for (int i = 0; i < _entries.Size(); i++)
    if (_entries[i].GetRef() == entry) return i;
  return -1;
}

void ParamClass::RestoreEntry(int index)
{
  // A bad index or an entry that is already loaded is left alone, so callers may run this over
  // every index without a test of their own.
  if (index < 0 || index >= _entries.Size()) return;
  ParamClassPlaceholder* placeholder = _entries[index]->GetPlaceholderInterface();
  if (!placeholder) return;
  if (RestoreDepth >= ParamBinDetail::MaxNesting)
  {
    // Left unloaded: a damaged file whose bases name one unloaded class
    // after another.
    ReportFault(__LINE__, "FileStructure error");
    return;
  }
  auto* cls = new ParamClass(placeholder->GetName());
  // Set directly: the class joins the unload list only once it is read and
  // unlocked.
  cls->_source = placeholder->GetPlaceholderSource();
  cls->_sourceOffset = placeholder->GetSourceOffset();
  cls->_sourceSize = placeholder->GetSourceSize();
  cls->_parent = this;
  if (cls->_sourceOffset < 0) ReportAssert(__LINE__, "cls->_sourceOffset>=0");
  // The local reference keeps the source alive through Restore, whatever happens to the class's
  // own _source meanwhile.
  RefPtr<IParamClassSource> source = cls->_source;
  RStringB name = cls->GetName();
  // The class takes the slot before its body is read, so a look-up made during Restore meets the
  // class, and a second RestoreEntry on this index returns at once. Everything needed from the
  // placeholder has been copied by now.
  _entries[index] = cls; // the placeholder goes
  if (source.IsNull()) return;
  RestoreDepth++;
  source->Restore(*cls, name.CStr());
  RestoreDepth--;
}

bool ParamClass::CanUnloadNow()
{
  // A root has no parent and so no slot that could take a placeholder.
  if (!_parent || !CanUnload()) return false;
  if (_sourceOffset < 0)
  {
    ReportAssert(__LINE__, "_sourceOffset>=0");
    return false;
  }
  // Links from the class's own subtree go away with it, so they do not count as users. With 3
  // locks and 3 such links the class may go; a handle held elsewhere makes it 4 against 3 and the
  // class stays.
  return _lockCount == CountLinksFromSubtree(this);
}

void ParamClass::UnloadEntry(int index)
{
  if (index < 0 || index >= _entries.Size()) return;
  ParamClass* cls = _entries[index]->GetClassInterface();
  if (!cls)
  {
    ReportFault(__LINE__, "Cannot unload non-class");
    return;
  }
  // Asked before any link goes: a class held from outside stays whole.
  if (!cls->CanUnloadNow())
  {
    LogMessage("Error: Cannot unload %s", GetContext(*cls).CStr());
    return;
  }
  cls->DropLinksDeep();
  cls->LeaveUnloadList();
  // The placeholder takes its own reference to the source and copies the range, so it must be
  // built before the class is destroyed.
  auto* placeholder = new ParamClassPlaceholder(cls->GetName(), cls->_source.GetRef(), cls->_sourceOffset,
                                                cls->_sourceSize);
  // Fetched before the slot is overwritten: afterwards this is the pointer through which
  // DestroyOrDetach gets the old class.
  ParamEntry* old = _entries[index].GetRef();
  // The slot takes the placeholder without deleting the class through it.
  ::new (static_cast<void*>(&_entries[index])) OwnedPtr<ParamEntry>(placeholder);
  DestroyOrDetach(old);
}

void ParamClass::UnloadUnlockedEntries()
{
  // One pass may not be enough, because a class that goes can free its base. If B derives from A
  // and stands after it, the first pass keeps A and unloads B, and the second unloads A. The loop
  // ends when a pass unloads nothing or leaves no loaded class behind.
  for (;;)
  {
    int unloaded = 0, remaining = 0;
    for (int i = 0; i < _entries.Size(); i++)
    {
      ParamClass* cls = LoadedClassOf(_entries[i].GetRef());
      if (!cls) continue;
      if (cls->CanUnloadNow())
      {
        UnloadEntry(i);
        unloaded++;
      }
      else
      {
        remaining++;
      }
    }
    if (unloaded == 0 || remaining == 0) return;
  }
}

void ParamClass::DisableStreaming(bool deep)
{
  if (_lockCount == 0 && CanUnload()) LeaveUnloadList();
  _source.Free();
  if (!deep) return;
  for (int i = 0; i < _entries.Size(); i++)
  {
    // A placeholder has its own reference to its source, so it can still be read after the
    // parent's was freed. It is loaded now because the next step cuts the loaded class off from
    // its source as well.
    RestoreEntry(i);
    if (ParamClass* cls = LoadedClassOf(_entries[i].GetRef())) cls->DisableStreaming(deep);
  }
}

bool ParamClass::IsLoadedOrReady(bool deep)
{
  for (int i = 0; i < _entries.Size(); i++)
  {
    ParamEntry* entry = _entries[i].GetRef();
    if (ParamClassPlaceholder* placeholder = entry->GetPlaceholderInterface())
    {
      // A placeholder without a source counts as ready. Its body is not entered even for a deep
      // check, since its entries are not in memory yet.
      IParamClassSource* source = placeholder->GetPlaceholderSource();
      if (source && !source->RequestData(placeholder->GetSourceOffset(), placeholder->GetSourceSize())) return false;
      continue;
    }
    if (!deep) continue;
    if (ParamClass* cls = entry->GetClassInterface())
      if (!cls->IsLoadedOrReady(true)) return false;
  }
  return true;
}

bool ParamClass::RequestBase(const char* name) { return RequestBaseChain(name, 0); }

// Follows the base names down first and restores on the way back, so a base is loaded before the
// class derived from it. For C derived from B derived from A, the calls go C, B, A and the
// restores A, B, C. If data is missing at A, false goes up the chain and none of the three is
// restored.
bool ParamClass::RequestBaseChain(const char* name, int depth)
{
  int i = FindIndex(name);
  if (i < 0)
  {
    ReportFault(__LINE__, "Base class requested not found");
    return true;
  }
  // Bases that name each other in a damaged file.
  if (depth >= ParamBinDetail::MaxNesting) return false;
  RStringB baseName;
  if (ParamClassPlaceholder* placeholder = _entries[i]->GetPlaceholderInterface())
  {
    IParamClassSource* source = placeholder->GetPlaceholderSource();
    if (source)
    {
      if (!source->RequestData(placeholder->GetSourceOffset(), placeholder->GetSourceSize())) return false;
      // The name is read from the stored body of that very entry.
      ParamClass probe(placeholder->GetName());
      probe.SetSourceRange(placeholder->GetSourceOffset(), placeholder->GetSourceSize());
      if (!source->ReadBaseName(baseName, probe)) return false;
    }
  }
  if (baseName.IsEmpty() || RequestBaseChain(baseName.CStr(), depth + 1))
  {
    RestoreEntry(i);
    return true;
  }
  return false;
}

bool ParamClass::RequestClassLoad(const char* name, bool withBases)
{
  // A class without a source has nothing to request from a file and counts as loaded.
  if (_source.IsNull()) return true;
  if (!RequestBase(name)) return false;
  ParamEntryHandle found = FindEntry(name, *DefaultVisibleTest);
  if (!found.entry) return true;
  ParamClass* cls = found.entry->GetClassInterface();
  if (!cls) return true;
  if (!cls->IsLoadedOrReady(true)) return false;
  if (!withBases) return true;
  // The step limit ends the walk when damaged bases form a ring.
  int steps = 0;
  for (ParamClass* base = cls->GetBaseClass(); base && steps < ParamBinDetail::MaxNesting;
       base = base->GetBaseClass(), steps++)
    if (!base->IsLoadedOrReady(true)) return false;
  return true;
}
