/*
 * Carries out the description's registry writes. For each file association it reads what the
 * extension holds now, has PlanFileAssociation decide, writes the planned keys and adds the
 * uninstall entry. Plain values take a shorter path: filter by distribution, create the key, write
 * the text. Results of the writes are ignored, so one failure does not stop the records after it.
 */
#include "KVSPatch/registryWrites.hpp"

#include "KVSPatch/registryAccess.hpp"
#include "KVSPatch/registryWriteRules.hpp"

namespace
{
// Longest default value and class name the association reads.
constexpr int AssociationValueBytes = 1024;

ExistingAssociation ReadExistingAssociation(const char* extension)
{
  ExistingAssociation existing;
  if (!*extension) return existing; // the root's values are no extension's
  UniqueRegKey key = OpenRegistryKey(HKEY_CLASSES_ROOT, extension);
  // All fields keep their defaults, so the plan treats the extension as unregistered and gives it
  // the record's class.
  if (!key) return existing;
  // An empty default value names no class.
  existing.hasClass = ReadRegistryText(key.Get(), nullptr, AssociationValueBytes, &existing.className) &&
                      !existing.className.IsEmpty();
  uint32_t version = 0;
  existing.hasVersion = ReadRegistryDword(key.Get(), "fileVersion", &version);
  // The same 32 bits read as signed, the reverse of the cast in WriteAssociation: a stored
  // 0xFFFFFFFF compares as -1, below any ordinary version.
  existing.fileVersion = int32_t(version);
  return existing;
}

// Writes the keys whose names the plan filled in. Each is opened on its own and closed at the end
// of its block, so a key that cannot be created costs only its own values.
void WriteAssociation(const FileAssociationPlan& plan)
{
  if (!plan.extensionKey.IsEmpty())
  {
    if (UniqueRegKey key = CreateRegistryKey(HKEY_CLASSES_ROOT, plan.extensionKey))
    {
      // The default value names the extension's class, so it is set only where the plan found
      // none; otherwise just the version is renewed.
      if (plan.setExtensionClass) WriteRegistryText(key.Get(), nullptr, plan.extensionClass);
      WriteRegistryDword(key.Get(), "fileVersion", uint32_t(plan.fileVersion));
    }
  }
  if (!plan.appsTableKey.IsEmpty())
  {
    if (UniqueRegKey key = CreateRegistryKey(HKEY_CLASSES_ROOT, plan.appsTableKey))
    {
      WriteRegistryText(key.Get(), nullptr, plan.exe);
      WriteRegistryDword(key.Get(), "fileVersion", uint32_t(plan.fileVersion));
      WriteRegistryText(key.Get(), "defaultIcon", plan.icon);
    }
  }
  if (!plan.commandKey.IsEmpty())
  {
    if (UniqueRegKey key = CreateRegistryKey(HKEY_CLASSES_ROOT, plan.commandKey))
      WriteRegistryText(key.Get(), nullptr, plan.command);
  }
  if (!plan.iconKey.IsEmpty())
  {
    if (UniqueRegKey key = CreateRegistryKey(HKEY_CLASSES_ROOT, plan.iconKey))
      WriteRegistryText(key.Get(), nullptr, plan.icon);
  }
}
} // namespace

void WriteFileAssociations(ParamEntry& description, const char* folder, UninstallEntryList& entries)
{
  AutoArray<FileAssociationRecord> records = ReadFileAssociations(description);
  for (int i = 0; i < records.Size(); i++)
  {
    // The registry is read again for each record, after the earlier ones were written. If two
    // records share an extension, the second sees the class and version the first has just stored,
    // and puts its command under that class.
    FileAssociationPlan plan = PlanFileAssociation(records[i], folder, ReadExistingAssociation(records[i].extension));
    WriteAssociation(plan);
    entries.Add(UninstallEntry{plan.entry, UninstallEntryKind::Plain});
  }
}

void WriteRegistryValues(ParamEntry& description, const char* distribution)
{
  AutoArray<RegistryValueRecord> records = ReadRegistryValues(description);
  for (int i = 0; i < records.Size(); i++)
  {
    const RegistryValueRecord& record = records[i];
    // Tested before the key is created, so that a value meant for another distribution leaves no
    // empty key behind.
    if (!RegistryValueApplies(record, distribution)) continue;
    UniqueRegKey key =
      CreateRegistryKey(record.registryUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, record.registryPath);
    if (key) WriteRegistryText(key.Get(), record.registryName, record.registryValue);
  }
}
