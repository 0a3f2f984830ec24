#pragma once
// Small file, folder and resource utilities that the payload operations
// share. Worker thread; failures are reported by the results only.

#include "Es/Strings/rString.hpp"

#include <cstdint>

#include <windows.h>

// The file can be opened for reading (read access, shared for reading, open
// existing); it is closed at once. A folder or a file locked against readers
// counts as absent.
bool CanOpenForReading(const char* path);

// Something of that name exists and is no folder.
bool IsPlainFile(const char* path);

// The bytes of the RCDATA resource name (upper-cased, at most 511 characters)
// in module (null: the patcher's own executable), and their count in *size.
// The bytes belong to the module and live as long as it is loaded. Null, and
// *size untouched, when there is no such resource or the name is longer.
const void* FindPayloadResource(DWORD* size, HMODULE module, const char* name);

// A zero-terminated copy of the resource's bytes (up to a zero byte in them);
// empty when the resource is missing or empty.
RString LoadPayloadText(const char* name, HMODULE module);

// Creates, from left to right, the folder before every backslash of path;
// what follows the last one is not created, so C:\A\B\f.txt makes C:\A and
// C:\A\B, and C:\A\B\ makes both too. Errors are ignored.
void MakeFolderChain(const char* path);

// Whether the volume of path (its first three characters, such as C:\) has at
// least size bytes free for the caller; false when that cannot be told.
bool HasFreeSpace(const char* path, uint64_t size);
// Whether the drive of the file path tells its free space for the caller and
// has less than size bytes: a write of size bytes there ran out of room.
bool HasLessRoomThan(const char* path, uint64_t size);
