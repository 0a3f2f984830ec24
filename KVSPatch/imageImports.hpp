#pragma once
// The libraries an image imports at load, read from its file's bytes, and
// whether Windows takes such a library from the system folder whatever lies
// beside the program. Used by the check of the programs that run elevated
// (tools/importCheck.cpp), a host program: only the standard library here.
// Any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class ImageImports
{
  Read,       // libraries holds the import directory's names, in order
  NotAnImage, // no PE image: no MZ and PE headers, or an optional header of no known kind
  Broken,     // a PE image whose headers, sections or import directory do not lie in the file
};

// PE32 and PE32+ alike; an image without an import directory imports
// nothing. Names as the image spells them ("KERNEL32.dll").
ImageImports ReadImageImports(const uint8_t* file, size_t size, std::vector<std::string>& libraries);

// A library that every Windows from 7 on keeps as a known library (the list
// under Session Manager\KnownDLLs; any letter case, with or without ".dll"):
// it and what it imports come from the system folder, never from the folder
// of the program that imports it. Any other, such as version.dll, is looked
// for in that folder first.
bool IsKnownSystemLibrary(const std::string& name);
