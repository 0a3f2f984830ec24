/*
 * Moves a whole configuration file between its tree and the binarized form, frees memory by
 * unloading classes, and looks up sections. Loading and saving share SerializeFile and then pass
 * on the evaluator's enum table, so both keep the same order. FreeOneItem works from the oldest
 * class of the unload list and gives 0 only when that list is empty.
 */
#include "El/ParamFile/paramFile.hpp"

#include "El/ParamFile/paramBinary.hpp"
#include "El/ParamFile/paramSource.hpp"
#include "Es/Framework/appFrame.hpp"

#include <cstring>

using ParamFileDetail::ReportFault;

int ParamFile::LoadBinStream(QIStream& in, IParamClassSource* source, ParamFileContext& context, int a, int b)
{
  // The caller's source may be counted by nothing but our tree, which goes.
  RefPtr<IParamClassSource> keep(source);
  RStringB name = GetName();
  Clear();
  SetName(name);
  in.ReadAhead(QFileSizeRest);
  SerializeBinStream f(&in);
  context.input = &in;
  SerializeFile(f, source, context);
  if (f.GetError() != 0) return f.GetError();
  SetFile(this);
  GetOrCreateEvaluator(a, b)->ReadEnumTable(f);
  return f.GetError();
}

bool ParamFile::LoadBinFromStream(QIStream& in, IParamClassSource* source, int a, int b)
{
  ParamFileContext context;
  return LoadBinStream(in, source, context, a, b) == ParamBinOK;
}

bool ParamFile::SaveBinStream(QOStream& out)
{
  SerializeBinStream f(&out);
  ParamFileContext context;
  SerializeFile(f, nullptr, context);
  // The table follows the body, where LoadBinStream reads it. A file without an evaluator gets one
  // here and keeps it.
  GetOrCreateEvaluator(0, 0)->WriteEnumTable(f);
  return f.GetError() == 0 && !out.Fail();
}

// Both "c:\cfg\main.cpp" and "c:main.cpp" give "main.cpp"; a forward slash does not count as a
// separator.
RString ParamFile::GetDebugName()
{
  const char* name = GetName().CStr();
  if (const char* slash = strrchr(name, '\\')) return RString(slash + 1);
  if (name[0] && name[1] == ':') return RString(name + 2);
  return RString(name);
}

uint32_t ParamFile::FreeOneItem()
{
  ParamClass* cls = FirstUnloadable();
  if (!cls) return 0;
  const int before = GetUnloadCount();
  ParamClass* parent = cls->GetParentClass();
  int index = parent ? parent->IndexOfEntry(cls) : -1;
  if (index < 0)
  {
    ReportFault(__LINE__, "Class not found");
    cls->UnloadUnlockedEntries();
    // Off the list, so that the next call moves on.
    RemoveFromUnloadList(cls);
    return 1;
  }
  parent->UnloadEntry(index);
  if (parent->IndexOfEntry(cls) == index)
  {
    // Still loaded: a class that cannot go must not stay first for ever.
    RemoveFromUnloadList(cls);
    return 1;
  }
  // One unload can take several classes off the list: a drop from 10 to 7 counts as 3 * 200 = 600.
  int released = before - GetUnloadCount();
  return released > 0 ? uint32_t(released) * UnloadItemSize : 1;
}

// A name that is missing or is no class gives a lock on the error entry, so the caller need not
// test for null.
ParamClassLockPtr ParamClass::GetSection(const char* name)
{
  ParamEntryHandle found = FindCore(name, false, true, *DefaultVisibleTest);
  if (found.entry)
    if (ParamClass* cls = found.entry->GetClassInterface()) return ParamClassLockPtr(cls);
  ReportErrorLevel(3, "No section '%s' in '%s'", name, GetName().CStr());
  return ParamClassLockPtr(&GetParamEntryError());
}
