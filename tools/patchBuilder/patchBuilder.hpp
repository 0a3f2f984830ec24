#pragma once
// The patch builder: one self-contained patch program made from a patch
// description, a private key, the game folders of versions and the payload
// files.

#include "tools/patchBuilder/builderOptions.hpp"

#include <string>

// Writes request.out: a copy of request.exe that carries, as RCDATA
// resources, the binarized description "VERSION.CFG", its signature
// "VERSION.CFG.SIGN", "XDELTA3.EXE", a checksum list "CRC\M.mm\CRC.CRC" for
// every version asked, the members and sets, and the version steps and delta
// chains it makes from the --diff and --chain folders with the patch-creation
// actions and request.encoder (in a temporary folder of its own, removed
// afterwards). Every name is checked as a patcher would check it before
// anything is written. False with error set; a patch program whose writing
// failed is removed. What the patch cannot carry but the build survives is
// left out with a warning on standard error: a checksum-list path with a
// space (that file goes unchecked) and an empty file that a version step adds
// (a patched installation lacks it). The configuration library's reports,
// and the creating actions' timings, go through the output hook; the actions
// print their failures on standard output. One thread.
bool BuildPatch(const BuildRequest& request, std::string& error);
