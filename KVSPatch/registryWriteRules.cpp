/*
 * Turns the description's classes into plain records and works out from them which registry keys
 * and values to write, without opening the registry. ReadFileAssociations and ReadRegistryValues
 * share one walk over member classes and copy the texts out. PlanFileAssociation then weighs one
 * record against what the registry already holds, and marks a key not to be written by leaving its
 * name empty. RegistryValueApplies filters the plain values by distribution.
 */
#include "KVSPatch/registryWriteRules.hpp"

#include "El/ParamFile/paramArray.hpp"
#include "El/ParamFile/paramEntry.hpp"
#include "Es/Strings/strFunctions.hpp"

#include <cstring>

namespace
{
// The error entry of a missing key would report a second time when read.
ParamEntryHandle Member(ParamEntry& owner, const char* key)
{
  ParamEntryHandle entry = owner.GetMember(key);
  return entry->IsError() ? ParamEntryHandle() : entry;
}

RString Text(ParamEntry& owner, const char* key)
{
  ParamEntryHandle entry = Member(owner, key);
  return entry.IsNull() ? RString() : entry.ToString();
}

int32_t Int(ParamEntry& owner, const char* key)
{
  ParamEntryHandle entry = Member(owner, key);
  return entry.IsNull() ? 0 : entry.ToInt();
}

bool Bool(ParamEntry& owner, const char* key)
{
  ParamEntryHandle entry = Member(owner, key);
  return !entry.IsNull() && entry.ToBool();
}

// Visits the member classes of the description's class name in index order.
template <class Visit>
void ForEachMemberClass(ParamEntry& description, const char* name, Visit visit)
{
  // Looked up with FindEntry rather than Member, as a description may well lack the whole class;
  // null then simply ends the walk.
  ParamEntryHandle list = description.FindEntry(name, *DefaultVisibleTest);
  if (list.IsNull() || !list.IsClass()) return;
  for (int i = 0; i < list->GetEntryCount(); i++)
  {
    ParamEntryHandle member = list->GetEntry(i);
    if (!member.IsNull() && member.IsClass()) visit(*member);
  }
}
} // namespace

FileAssociationPlan PlanFileAssociation(const FileAssociationRecord& record, const char* folder,
                                        const ExistingAssociation& existing)
{
  FileAssociationPlan plan;
  int32_t newVersion = record.fileVersion;
  // An existing association without a version counts as equal to the new one. With a class
  // present, its extension key is then left alone, while the command and icon are still written.
  int32_t existingVersion = existing.hasVersion ? existing.fileVersion : newVersion;
  // The command and icon must go under the class the extension really points to, so an existing
  // class wins over the record's own.
  RString className = existing.hasClass ? existing.className : record.registryClass;

  size_t length = strlen(folder);
  // The length test keeps an empty folder from reading the character before its start. Folder
  // "C:\Game" and exeName "a.exe" give "C:\Game\a.exe", and so does "C:\Game\".
  bool separated = length > 0 && folder[length - 1] == '\\';
  plan.exe = RString(folder) + (separated ? "" : "\\") + record.exeName;
  plan.icon = plan.exe + "," + record.iconNumber;
  // The quotes keep a path with spaces in one piece, both for the program and for the document
  // that the shell puts in place of %1.
  plan.command = RString("\"") + plan.exe + "\" \"%1\"";
  plan.fileVersion = newVersion;

  // An empty name would write to the root of HKEY_CLASSES_ROOT.
  if (!record.extension.IsEmpty())
  {
    // With a class at version 100 and a record of 110 the key is written, but only its version
    // changes, as the class stays. At 110 or above nothing is written here. Without a class the
    // key is written whatever version it holds.
    if (!(existing.hasClass && existingVersion >= newVersion))
    {
      plan.extensionKey = record.extension;
      plan.setExtensionClass = !existing.hasClass;
      plan.extensionClass = record.registryClass;
    }
    // Outside the version test: each product has its own key here, so an older one can be listed
    // beside a newer.
    plan.appsTableKey = record.extension + "\\AppsTable\\" + record.productName;
  }
  // Equal versions pass, so running the same version again renews the command and icon, for
  // instance after the folder has changed.
  if (!className.IsEmpty() && newVersion >= existingVersion)
  {
    plan.commandKey = className + "\\shell\\open\\command";
    plan.iconKey = className + "\\DefaultIcon";
  }
  plan.entry = RString("A:") + record.extension + ":" + record.productName;
  return plan;
}

bool RegistryValueApplies(const RegistryValueRecord& record, const char* distribution)
{
  if (!record.hasDistributions) return true;
  for (int i = 0; i < record.distributions.Size(); i++)
    if (EqualNoCase(record.distributions[i], distribution)) return true;
  return false;
}

AutoArray<FileAssociationRecord> ReadFileAssociations(ParamEntry& description)
{
  AutoArray<FileAssociationRecord> records;
  ForEachMemberClass(description, "FileAssociations", [&](ParamEntry& member) {
    FileAssociationRecord record;
    record.extension = Text(member, "extension");
    record.exeName = Text(member, "exeName");
    record.registryClass = Text(member, "registryClass");
    record.iconNumber = Text(member, "iconNumber");
    record.productName = Text(member, "productName");
    record.fileVersion = Int(member, "fileVersion");
    records.Add(record);
  });
  return records;
}

AutoArray<RegistryValueRecord> ReadRegistryValues(ParamEntry& description)
{
  AutoArray<RegistryValueRecord> records;
  ForEachMemberClass(description, "UpdateRegistry", [&](ParamEntry& member) {
    RegistryValueRecord record;
    record.registryUser = Bool(member, "registryUser");
    record.registryPath = Text(member, "registryPath");
    record.registryName = Text(member, "registryName");
    record.registryValue = Text(member, "registryValue");
    ParamEntryHandle distributions = member.FindEntry("distributions", *DefaultVisibleTest);
    record.hasDistributions = !distributions.IsNull();
    // A single text in place of an array is taken as a list of one name. An empty array still
    // leaves hasDistributions set, which is what makes the record apply to none.
    if (record.hasDistributions && distributions.IsArray())
      for (int i = 0; i < distributions.Size(); i++) record.distributions.Add(distributions[i].ToString());
    else if (record.hasDistributions)
      record.distributions.Add(distributions.ToString());
    records.Add(record);
  });
  return records;
}
