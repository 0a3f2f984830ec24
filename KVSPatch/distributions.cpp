/*
 * Works out which edition of a game is present and which payload variants fit it.
 * ReadDistributions fills the records and candidates, RecogniseDistribution narrows the candidates
 * by the checksums of marker files, AddParentDistributions extends a chosen one by its ancestors,
 * and SelectDistributionVariants takes a list of identifiers as an order of preference. Order
 * matters throughout: a parent is an index into the records, and a variant's rank is its
 * distribution's index in the list.
 */
#include "KVSPatch/distributions.hpp"

#include "KVSPatch/fileCrc.hpp"
#include "KVSPatch/payloadNames.hpp"

#include "El/ParamFile/paramArray.hpp"
#include "El/ParamFile/paramEntry.hpp"
#include "Es/Strings/strFunctions.hpp"

#include <cstring>

namespace
{
// Takes lengths because the compared parts are prefixes of longer names. The :: is needed, since
// this overload hides the global one.
bool EqualNoCase(const char* a, size_t aLength, const char* b, size_t bLength)
{
  return aLength == bLength && ::EqualNoCase(a, b, aLength);
}

// A member of a set, read once.
struct Variant
{
  RString _name;
  int _baseLength; // the name without its variant suffix
  // A prefix of _name like the base, and never longer than it.
  int _keyLength;  // the part that tells the group
  // Lower is better.
  int _rank;
  // Already taken into the group of an earlier member.
  bool _removed;
};

// With the distributions A and B, x.#A ranks 0, x.#B 1, plain x 2 and x.#C 3.
Variant ReadVariant(const RString& name, const AutoArray<RString>& distributions, int mode)
{
  Variant v;
  v._name = name;
  v._removed = false;
  const char* text = name;
  int length = name.GetLength();
  int suffix = VariantSuffixStart(text);
  v._baseLength = suffix >= 0 ? suffix : length;
  if (suffix < 0) v._rank = distributions.Size();
  else
  {
    int index = distributions.FindNoCase(text + suffix + 2);
    v._rank = index >= 0 ? index : distributions.Size() + 1;
  }
  v._keyLength = v._baseLength;
  if (mode == VariantsOfSteps)
  {
    // The last extension of the file-name part of the base.
    int fileStart = v._baseLength;
    while (fileStart > 0 && text[fileStart - 1] != '\\' && text[fileStart - 1] != '/') --fileStart;
    for (int i = v._baseLength - 1; i >= fileStart; --i)
      if (text[i] == '.')
      {
        // For dir\a.b.c.#A the base is dir\a.b.c and the key dir\a.b, so steps that differ only in
        // the last extension fall into one group.
        v._keyLength = i;
        break;
      }
  }
  return v;
}
} // namespace

void ReadDistributions(ParamEntry& description, AutoArray<DistributionRecord>& records,
                       AutoArray<RString>& candidates)
{
  records.Clear();
  candidates.Clear();
  ParamEntryHandle list = description.FindEntry("Distributions", *DefaultVisibleTest);
  if (list.IsNull() || !list.IsClass()) return;
  int count = list->GetEntryCount();
  for (int i = 0; i < count; ++i)
  {
    ParamEntryHandle member = list->GetEntry(i);
    if (member.IsNull() || !member.IsClass()) continue;
    DistributionRecord record;
    record._id = member->GetName().CStr();
    record._scope = member.GetMember("scope").ToInt();
    if (record._scope > 0)
    {
      record._displayName = member.GetMember("name").ToString();
      candidates.Add(record._id);
    }
    RString parent = member.GetMember("parent").ToString();
    if (!parent.IsEmpty())
    {
      // Only records already added are searched, so a parent's index is below its child's and the
      // chain cannot loop. A parent that comes later in the description leaves _parent at -1.
      for (int r = 0; r < records.Size(); ++r)
        if (EqualNoCase(records[r]._id, parent))
        {
          record._parent = r;
          break;
        }
    }
    records.Add(record);
  }
}

void RecogniseDistribution(ParamEntry& description, const char* gameFolder, AutoArray<RString>& candidates)
{
  ParamEntryHandle markers = description.FindEntry("WhatDistribution", *DefaultVisibleTest);
  if (markers.IsNull() || !markers.IsClass()) return;
  int count = markers->GetEntryCount();
  for (int i = 0; i < count; ++i)
  {
    ParamEntryHandle member = markers->GetEntry(i);
    if (member.IsNull() || !member.IsClass()) continue;
    RString path = RString(gameFolder ? gameFolder : "") + member.GetMember("file").ToString();
    QIFStream in;
    in.Open(path);
    if (in.Fail()) continue;
    CrcCalculator calculator;
    calculator.Reset();
    // CrcOfStreamRest returns the running register; inverting it gives the finished CRC.
    uint32_t crc = ~CrcOfStreamRest(in, calculator);
    // The description's value is read as a signed integer, so the two are compared as 32-bit
    // patterns.
    if (crc != uint32_t(member.GetMember("crc").ToInt())) continue;

    ParamEntryHandle names = member.GetMember("distributions");
    int n = names.Size();
    AutoArray<RString> listed;
    for (int k = 0; k < n; ++k) listed.Add(RString(names[k].GetValue().CStr()));
    // Runs backwards so that a deletion does not shift candidates still to be checked.
    for (int c = candidates.Size() - 1; c >= 0; --c)
      if (listed.FindNoCase(candidates[c]) < 0) candidates.Delete(c);
    if (candidates.Size() == 0) return;
  }
}

RString AddParentDistributions(const AutoArray<DistributionRecord>& records, AutoArray<RString>& list)
{
  if (list.Size() == 0 || records.Size() == 0) return RString();
  int at = -1;
  for (int r = 0; r < records.Size() && at < 0; ++r)
    if (EqualNoCase(records[r]._id, list[0])) at = r;
  if (at < 0) return RString();
  RString shown = records[at]._displayName;
  // Parents lie earlier; a list made otherwise still ends.
  for (int steps = 0; steps < records.Size(); ++steps)
  {
    int parent = records[at]._parent;
    if (parent < 0 || parent >= records.Size()) break;
    // The nearest parent comes first, which gives it the better rank when the list is passed to
    // SelectDistributionVariants.
    list.Add(records[parent]._id);
    at = parent;
  }
  return shown;
}

void SelectDistributionVariants(AutoArray<RString>& names, const AutoArray<RString>& distributions, int mode)
{
  AutoArray<Variant> members;
  members.Realloc(names.Size());
  for (int i = 0; i < names.Size(); ++i) members.Add(ReadVariant(names[i], distributions, mode));

  const int listed = distributions.Size();
  AutoArray<RString> result;
  for (int i = 0; i < members.Size(); ++i)
  {
    Variant& first = members[i];
    if (first._removed) continue;
    int best = i;
    for (int j = i + 1; j < members.Size(); ++j)
    {
      Variant& other = members[j];
      if (other._removed) continue;
      if (!EqualNoCase(other._name, size_t(other._keyLength), first._name, size_t(first._keyLength))) continue;
      other._removed = true;
      // Strictly less, so the earliest of equal rank stays.
      if (other._rank < members[best]._rank) best = j;
    }
    // Whole files keep the first member's base; steps take the best one's.
    const Variant& base = mode == VariantsOfSteps ? members[best] : first;
    int rank = members[best]._rank;
    // Only variants of unlisted distributions rank above listed, so a group whose best is one of
    // them holds nothing usable.
    if (rank > listed) continue;
    RString kept(base._name.CStr(), base._baseLength);
    if (rank < listed)
    {
      kept = kept + ".#" + distributions[rank];
      // Upper runs on the whole name, so a chosen variant comes out with its base in capitals too,
      // while a plain member keeps its case.
      kept.Upper();
    }
    result.Add(kept);
  }
  names.Move(result);
}
