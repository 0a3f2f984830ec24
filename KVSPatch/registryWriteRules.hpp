#pragma once
// The registry writes that the patch description asks for (its classes
// FileAssociations and UpdateRegistry): what to read from the description and
// what to write, decided over plain data. registryWrites.hpp carries it out.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstdint>

class ParamEntry;

// One member class of FileAssociations.
struct FileAssociationRecord
{
  RString extension;     // its key under HKEY_CLASSES_ROOT, such as ".kdr"
  RString exeName;       // relative to the folder of the executables
  RString registryClass; // the class to register when the extension has none
  RString iconNumber;
  RString productName;   // its name below the extension's "AppsTable"
  int32_t fileVersion = 0;
};

// What HKEY_CLASSES_ROOT holds for the extension before the write.
struct ExistingAssociation
{
  bool hasClass = false; // its default value is a text that is not empty
  RString className;
  bool hasVersion = false; // its "fileVersion" is a REG_DWORD
  int32_t fileVersion = 0;
};

// Keys are below HKEY_CLASSES_ROOT; a key left empty is not written.
struct FileAssociationPlan
{
  RString extensionKey;    // set "fileVersion" here, and the default value when setExtensionClass
  bool setExtensionClass = false;
  RString extensionClass;  // registryClass
  RString appsTableKey;    // extension\AppsTable\productName: default exe, "fileVersion", "defaultIcon"
  RString commandKey;      // class\shell\open\command: default command
  RString iconKey;         // class\DefaultIcon: default icon
  int32_t fileVersion = 0;
  RString exe;             // folder, a backslash unless it ends with one, exeName
  RString icon;            // exe "," iconNumber
  RString command;         // "exe" "%1"
  RString entry;           // the uninstall entry "A:" extension ":" productName
};

// The extension's key is written unless it has a class and a version at
// least as new; the class's command and icon when the new version is not
// lower than the existing one; the AppsTable entry and the uninstall entry
// always. An empty extension or class writes nothing below the root.
FileAssociationPlan PlanFileAssociation(const FileAssociationRecord& record, const char* folder,
                                        const ExistingAssociation& existing);

// One member class of UpdateRegistry.
struct RegistryValueRecord
{
  bool registryUser = false; // HKEY_CURRENT_USER, else HKEY_LOCAL_MACHINE
  RString registryPath;
  RString registryName;      // empty: the key's default value
  RString registryValue;     // written as REG_SZ
  bool hasDistributions = false;
  AutoArray<RString> distributions;
};

// A record without "distributions" applies to every distribution; with it,
// only to one it names (ASCII letters without case), so an empty list applies
// to none.
bool RegistryValueApplies(const RegistryValueRecord& record, const char* distribution);

// The member classes of the description's class, in index order; members
// that are not classes are skipped, and an absent class gives none. Keys are
// read with the member look-up (a missing one is reported and reads as empty,
// 0 or false); "distributions" is optional.
AutoArray<FileAssociationRecord> ReadFileAssociations(ParamEntry& description);
AutoArray<RegistryValueRecord> ReadRegistryValues(ParamEntry& description);
