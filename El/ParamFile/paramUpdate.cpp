/*
 * Update merges a source class into this one: it settles the base first, then takes the source's
 * entries one by one and calls itself for nested classes. Its result, together with changed,
 * decides whether a nested target may take over the source's place in the file or must not be
 * unloaded any more. SetBaseOrdered and MoveToEnd reorder entries so that a base stands before the
 * classes derived from it. The last two methods number the loaded classes that have check-value
 * content, and both must walk the tree in the same order.
 */
#include "El/ParamFile/paramClass.hpp"

#include "El/ParamFile/paramFile.hpp"
#include "Es/Framework/appFrame.hpp"

#include <cstring>

namespace
{
const char* NameOf(const ParamClass* cls)
{
  return cls ? cls->GetName().CStr() : "";
}

// The look-up of a base name from the class's parent, skipping the class
// itself.
ParamEntryHandle FindBaseFor(ParamClass& target, const char* name)
{
  ParamClass* parent = target.GetParentClass();
  if (!parent) return ParamEntryHandle();
  ParamEntryHandle found = parent->FindCore(name, true, true, *DefaultVisibleTest);
  // A class may derive from one of the same name further out, such as a Door in one House based on
  // the Door of the House it inherits from. The look-up then meets the target itself, so the
  // search goes on in the parent's base and after that in the class around the parent.
  if (!found.IsEntry(&target)) return found;
  found = ParamEntryHandle();
  if (ParamClass* base = parent->GetBaseClass()) found = base->FindCore(name, true, true, *DefaultVisibleTest);
  if (!found.entry)
    if (ParamClass* grandParent = parent->GetParentClass())
      found = grandParent->FindCore(name, true, true, *DefaultVisibleTest);
  return found;
}

ParamClass* ClassOf(const ParamEntryHandle& handle)
{
  if (!handle.entry || !handle.entry->IsClass()) return nullptr;
  return handle.entry->GetClassInterface();
}

// Reports a refused change through the target's access check.
void Refuse(const ParamClass& target, const RString& member)
{
  target.CheckModify(member.CStr());
}
} // namespace

// --- Update -------------------------------------------------------------------

bool ParamClass::Update(ParamClass& source, bool& changed, bool protect, bool silent)
{
  // Higher access values are stricter. Without protect the entries are treated as freely writable,
  // but the base changes below still test _access itself.
  int guard = protect ? _access : PAReadAndWrite;
  RString sourcePath = GetContext(source);
  if (guard > PAAddOnly)
  {
    if (source._entries.Size() > 0) Refuse(*this, Format("** Update **, by %s", sourcePath.CStr()));
    return false;
  }

  bool baseRight = false;
  if (ParamClass* sourceBase = source.GetBaseClass())
  {
    // The source's base belongs to the source's tree, so its name is looked up again from the
    // target's side and the link is made to the class found there.
    RStringB baseName = sourceBase->GetName();
    ParamEntryHandle found = FindBaseFor(*this, baseName.CStr());
    ParamClass* newBase = ClassOf(found);
    if (!newBase)
    {
      ReportWarning("Error updating '%s' by '%s', base '%s'", GetContext(*this).CStr(), sourcePath.CStr(),
                    baseName.CStr());
      ReportError("%s: Cannot find base class '%s'", GetContext(*this).CStr(), baseName.CStr());
      return false;
    }
    if (newBase == GetBaseClass())
    {
      baseRight = true;
    }
    else
    {
      RStringB oldName(NameOf(GetBaseClass()));
      if (!silent)
        ReportWarning("Updating base class %s->%s, by %s", oldName.CStr(), baseName.CStr(), sourcePath.CStr());
      // A refused base change does not stop the merge. The entries are still handled, but
      // baseRight stays false and so does the result.
      if (_access > PAReadAndWrite)
      {
        Refuse(*this, Format("** Update base %s->%s **, by %s", oldName.CStr(), baseName.CStr(), sourcePath.CStr()));
      }
      else
      {
        SetBase(newBase);
        baseRight = true;
      }
    }
  }
  else if (GetBaseClass())
  {
    RStringB oldName = GetBaseClass()->GetName();
    if (!silent) ReportWarning("Updating base class %s->%s, by %s", oldName.CStr(), "", sourcePath.CStr());
    if (_access > PAReadAndWrite)
    {
      Refuse(*this, Format("** Update base %s-><null> **, by %s", oldName.CStr(), sourcePath.CStr()));
    }
    else
    {
      SetBase(nullptr);
      baseRight = true;
    }
  }
  else
  {
    baseRight = true;
  }

  // Counts the source entries that the target has taken or already matches; the last line compares
  // it with the target's own number of entries.
  int merged = 0;
  for (int i = 0; i < source._entries.Size(); i++)
  {
    source.RestoreEntry(i);
    // Taken after RestoreEntry, which may have replaced the object in this slot.
    ParamEntry& entry = *source._entries[i];
    RStringB name = entry.GetName();
    // The handle holds a lock on a class it finds.
    ParamEntryHandle found = FindEntryNoInheritance(name.CStr(), *DefaultVisibleTest);

    if (entry.IsDelete())
    {
      // Deleting what is not there is no change, so changed stays as it is and the target keeps
      // its source.
      if (!found.entry) continue;
      if (guard > PAReadAndWrite)
      {
        Refuse(*this, Format("**Update** entry%s", found.entry->GetName().CStr()));
        return false;
      }
      // With 3 locks and 1 link from the subtree, 2 remain, one more than the handle's own, and
      // the class is kept. With 2 such links just the handle's lock remains and the class is
      // deleted.
      ParamClass* cls = found.entry->GetClassInterface();
      // Locks besides this handle and the links from the class's own
      // subtree mean that something else still uses it.
      if (cls && cls->GetLockCount() - cls->CountLinksFromSubtree(cls) > 1)
      {
        ReportWarning("Cannot delete class %s, it is referenced somewhere (used as a base class probably).",
                      cls->GetName().CStr());
      }
      else
      {
        // The handle lets go first, since its lock would still hold the class that Delete takes
        // out.
        found = ParamEntryHandle();
        Delete(name.CStr());
      }
      // Read again from its file, this class would get the deleted entry back, so it gives up its
      // source. Nested classes keep theirs.
      DisableStreaming(false);
      changed = true;
      continue;
    }

    if (entry.IsClass())
    {
      ParamClass* sourceClass = entry.GetClassInterface();
      bool defined = entry.IsDefined();
      if (!defined)
      {
        if (found.entry)
        {
          // The target keeps its own entry of that name, as the source has.
          merged++;
          continue;
        }
        // A declared class that the wider look-up finds, for example an inherited one, needs no
        // entry here and does not count as merged.
        if (!FindEntry(name.CStr(), *DefaultVisibleTest).IsNull()) continue;
        LogMessage("Note: '%s' is declared, but definition was not found. Creating empty class (source: %s)",
                   name.CStr(), source.GetRoot()->GetName().CStr());
      }
      if (found.entry && !found.entry->IsClass())
      {
        ReportFailure("Cannot update non class from class %s", GetContext(entry).CStr());
        return false;
      }
      ParamClass* target = ClassOf(found);
      bool created = false;
      bool hadEntries = false;
      if (target)
      {
        // A target without entries of its own takes the entry's source at once. One that has
        // entries must wait for the result of the merge, which hadEntries records.
        if (!target->IsDefined())
        {
          ReportWarning("Cannot update undefined class %s", target->GetName().CStr());
          target->CopySource(entry);
        }
        else if (target->_entries.Size() == 0)
        {
          target->CopySource(entry);
        }
        else if (defined && sourceClass && sourceClass->_entries.Size() > 0)
        {
          hadEntries = true;
        }
      }
      else
      {
        auto* fresh = new ParamClass(name);
        fresh->CopySource(entry);
        // The merge goes on with what AddEntry returns, not with fresh, and stops if that is null.
        ParamEntry* kept = AddEntry(fresh, false);
        target = kept ? kept->GetClassInterface() : nullptr;
        if (!target) return false;
        // The new handle locks the class while it is being filled, as the look-up's handle does
        // for one that was already there.
        found = ParamEntryHandle(target, target);
        created = true;
      }
      // Must come before the nested Update, because FindBaseFor starts its search at the target's
      // parent.
      target->SetParent(this);
      if (defined && sourceClass)
      {
        bool subChanged = false;
        // A class created just now has no base yet, so setting its first one is not worth a
        // warning.
        bool ok = target->Update(*sourceClass, subChanged, protect, silent || created);
        if (subChanged) changed = true;
        // If the merge matched completely, the source's file can stand for the target from now on,
        // unless a delete was applied below. If the target holds a and b and the source adds c, 1
        // merged entry stands against 3, and neither file has them all, so the current source is
        // wrapped to stop unloading.
        bool sourceHasEntries = sourceClass->_entries.Size() > 0;
        if (ok)
        {
          merged++;
          if (sourceHasEntries && hadEntries && !subChanged) target->CopySource(entry);
        }
        else if (sourceHasEntries && hadEntries)
        {
          IParamClassSource* current = target->GetSource();
          // A partly merged class must never be read again from its file.
          if (current && current->CanUnload()) target->SetSource(new ParamClassOwnerIndirectNoUnload(current), false);
        }
      }
      continue;
    }

    if (entry.IsArray())
    {
      if (found.entry && !found.entry->IsArray())
      {
        ReportWarning("%s: Cannot update non array from array", GetContext(*found.entry).CStr());
        return false;
      }
      // Under PAAddOnly a new array may still be added, but an existing one must not be replaced.
      if (found.entry && guard >= PAAddOnly)
      {
        Refuse(*this, Format("**Update** entry%s", found.entry->GetName().CStr()));
        return false;
      }
      // The cast relies on the IsArray test above; a null entry stays null and leads to a new
      // array.
      ParamArray* array = static_cast<ParamArray*>(found.entry);
      if (!array)
      {
        ParamEntry* kept = AddEntry(new ParamArray(name), false);
        if (!kept) return false;
        array = static_cast<ParamArray*>(kept);
      }
      const auto& from = static_cast<const ParamArray&>(entry);
      // The elements are shared, not copied.
      array->Clear();
      for (int k = 0; k < from.Size(); k++) array->AddElement(&from.GetElement(k));
      merged++;
      continue;
    }

    if (guard < PAAddOnly)
    {
      if (found.entry)
      {
        // The handle is released before Delete, so that it does not outlast the entry it points
        // to.
        found = ParamEntryHandle();
        Delete(name.CStr());
      }
      if (ParamEntry* copy = entry.CloneValue()) AddEntry(copy, false);
      merged++;
    }
    else if (found.entry)
    {
      Refuse(*this, Format("**Update** entry%s", found.entry->GetName().CStr()));
    }
    else
    {
      Refuse(*this, RString("**Update**"));
    }
  }
  _entries.Compact();
  // If the target has a, b and c and the source brought a and b, 2 stands against 3 and the result
  // is false, even though the merge itself went through.
  return _entries.Size() == merged && baseRight;
}

bool ParamClass::Update(ParamClass& source)
{
  // Without protect, _access guards just the base; the changed flag is dropped.
  bool changed = false;
  return Update(source, changed, false, false);
}

// --- Keeping bases ahead of the classes derived from them --------------------

void ParamClass::MoveToEnd(int index)
{
  if (index < 0 || index >= _entries.Size()) return;
  // The entry object itself stays where it is in memory and only its slot changes, so this pointer
  // still identifies it after the move.
  ParamEntry* moved = _entries[index].GetRef();
  if (_entries.AddMove(_entries[index]) < 0) return;
  _entries.Delete(index);
  // Entries from index on have moved down by one and the moved one is last, so their positions are
  // entered again; those before index are still right.
  if (!_index.IsNull())
    for (int i = index; i < _entries.Size(); i++) _index->Add(_entries[i]->GetName(), i);
  // The others, in their order, as they stood before the move.
  AutoArray<ParamEntry*> others;
  // The copy is needed because the calls below reorder _entries. With A, B based on A, C based on
  // B, and D, moving A gives B, C, D, A. Then B follows, which pulls C after it, and the order
  // ends as D, A, B, C.
  for (int i = 0; i < _entries.Size() - 1; i++) others.Add(_entries[i].GetRef());
  for (int k = 0; k < others.Size(); k++)
  {
    ParamEntry* entry = others[k];
    // A placeholder has no base link to compare, and asking it for its class would report a fault.
    if (!entry->IsDefined() || entry->GetPlaceholderInterface()) continue;
    const ParamClass* cls = static_cast<const ParamEntry*>(entry)->GetClassInterface();
    if (!cls || cls->GetBaseClass() != moved) continue;
    // The position is searched anew, since earlier moves may have shifted it.
    for (int i = 0; i < _entries.Size(); i++)
      if (_entries[i].GetRef() == entry)
      {
        MoveToEnd(i);
        break;
      }
  }
}

bool ParamClass::SetBaseOrdered(const char* baseName, bool noMove)
{
  if (!baseName || !*baseName)
  {
    SetBase(nullptr);
    return true;
  }
  ParamClass* parent = GetParentClass();
  if (parent)
  {
    // Equal positions mean that the base has the class's own name; such a base is looked for
    // further out below.
    int own = -1;
    for (int i = 0; i < parent->_entries.Size(); i++)
      if (parent->_entries[i].GetRef() == this) own = i;
    int base = parent->FindIndex(baseName);
    if (own >= 0 && base >= 0 && own != base)
    {
      if (base < own)
      {
        // The base may still be a placeholder; restoring it keeps its position.
        parent->RestoreEntry(base);
        ParamEntry* entry = parent->_entries[base].GetRef();
        SetBase(entry->IsClass() ? entry->GetClassInterface() : nullptr);
        return true;
      }
      if (!noMove)
      {
        // With the class at 1 and its base at 3 of four entries, the move puts them at 3 and 2,
        // and the second call takes the branch above. It passes noMove as true, so there is at
        // most one move.
        parent->MoveToEnd(own);
        return SetBaseOrdered(baseName, true);
      }
    }
  }
  ParamEntryHandle found;
  if (parent && parent->GetBaseClass()) found = parent->GetBaseClass()->FindCore(baseName, true, true, *DefaultVisibleTest);
  if (!found.entry && parent && parent->GetParentClass())
    found = parent->GetParentClass()->FindCore(baseName, true, true, *DefaultVisibleTest);
  ParamClass* cls = ClassOf(found);
  if (!cls)
  {
    SetBase(nullptr);
    return false;
  }
  if (!noMove)
  {
    // The first class that holds both, and the branch of it that holds each.
    for (ParamClass* common = parent; common; common = common->GetParentClass())
    {
      // This climb ends because common encloses this class. The climb from the base may run out at
      // the root, which means that common does not hold it and the next class outwards is tried.
      ParamClass* classBranch = this;
      while (classBranch->GetParentClass() != common) classBranch = classBranch->GetParentClass();
      ParamClass* baseBranch = cls;
      while (baseBranch && baseBranch->GetParentClass() != common) baseBranch = baseBranch->GetParentClass();
      if (!baseBranch) continue;
      // One of the two classes encloses the other, so no move of entries could put them in order.
      if (baseBranch == classBranch) break;
      int classAt = -1, baseAt = -1;
      for (int i = 0; i < common->_entries.Size(); i++)
      {
        if (common->_entries[i].GetRef() == classBranch) classAt = i;
        if (common->_entries[i].GetRef() == baseBranch) baseAt = i;
      }
      if (classAt >= 0 && baseAt >= 0 && classAt < baseAt)
      {
        // The whole branch moves, and this class with it. If X holds the class and Y the base, X,
        // Y becomes Y, X.
        common->MoveToEnd(classAt);
        return SetBaseOrdered(baseName, true);
      }
      break;
    }
  }
  SetBase(cls);
  return true;
}

// --- Classes with check-value content ----------------------------------------

int ParamClass::GetCheckValueClassCount() const
{
  // Placeholders are skipped and not loaded, so the count, and with it the meaning of an index,
  // can change when classes are restored or unloaded.
  int count = 0;
  for (int i = 0; i < _entries.Size(); i++)
    if (!_entries[i]->GetPlaceholderInterface())
      if (const ParamClass* cls = static_cast<const ParamEntry*>(_entries[i].GetRef())->GetClassInterface())
        count += cls->GetCheckValueClassCount();
  if (HasCheckValueContent()) count++;
  return count;
}

ParamClass* ParamClass::GetCheckValueClass(int index)
{
  if (index < 0) return nullptr;
  for (int i = 0; i < _entries.Size(); i++)
  {
    if (_entries[i]->GetPlaceholderInterface()) continue;
    ParamClass* cls = _entries[i]->GetClassInterface();
    if (!cls) continue;
    // Nested classes come first and the class itself last. With nested counts of 2 and 1 and
    // content of its own, indexes 0 and 1 lie in the first, 2 in the second and 3 is this class.
    // For 3, the loop subtracts 2 and 1 and leaves 0.
    int count = cls->GetCheckValueClassCount();
    if (index < count) return cls->GetCheckValueClass(index);
    index -= count;
  }
  // An index past the end is still above 0 here and gives null.
  return index == 0 && HasCheckValueContent() ? this : nullptr;
}
