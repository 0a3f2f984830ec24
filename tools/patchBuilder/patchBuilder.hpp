#pragma once
// The patch builder: one self-contained patch program made from a patch
// description, a private key, the game folders of versions and the payload
// files.

#include "tools/patchBuilder/builderOptions.hpp"

#include <string>

// Writes request.out: a copy of request.exe that carries, as RCDATA
// resources, the binarized description "VERSION.CFG", its signature
// "VERSION.CFG.SIGN", "XDELTA3.EXE", a checksum list "CRC\M.mm\CRC.CRC" for
// every version asked, and the members and sets. Every name is checked as a
// patcher would check it before anything is written. False with error set;
// a patch program whose writing failed is removed. The configuration
// library's reports go through the output hook. One thread.
bool BuildPatch(const BuildRequest& request, std::string& error);
