#pragma once
// The registry writes that the patch description lists: file associations
// (class FileAssociations) and plain text values (class UpdateRegistry). The
// decisions are registryWriteRules.hpp's. Worker thread; a key or value that
// cannot be opened, created or written is skipped without a word.

#include "Setup/Common/uninstallLogAppend.hpp"

class ParamEntry;

// Registers each document type below HKEY_CLASSES_ROOT to open with its
// executable in folder (the game folder joined with the target directory),
// and appends its "A:" entry to entries, whatever the registry allowed.
void WriteFileAssociations(ParamEntry& description, const char* folder, UninstallEntryList& entries);

// Writes each value of UpdateRegistry that applies to distribution (the
// chosen one's name, possibly empty) as REG_SZ, creating its key when
// missing. No uninstall entries are recorded for them.
void WriteRegistryValues(ParamEntry& description, const char* distribution);
