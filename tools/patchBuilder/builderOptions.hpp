#pragma once
// The patch builder's command line: what goes into one patch program.

#include <cstdint>
#include <string>
#include <vector>

struct BuildSet
{
  std::string prefix; // a set prefix without its backslash: All, Tmp, Add, 1.03, 1.02-1.03, DFF
  std::string folder; // every file below it becomes prefix\relative path
};

struct BuildMember
{
  std::string name; // the payload name, such as 1.02-1.03\Data\x.pbo.upd
  std::string file;
};

struct BuildCrcList
{
  int32_t version; // major * 100 + minor
  std::string folder; // the game folder of that version
};

// A version's game folder for the version steps that the builder makes.
struct BuildDiff
{
  int32_t version; // major * 100 + minor
  std::string folder;
};

// The game files before and after a change, for the delta chains that the
// builder makes.
struct BuildChain
{
  std::string oldFolder;
  std::string newFolder;
};

struct BuildRequest
{
  std::string description; // text patch description
  std::string key;         // PRIVATEKEYBLOB to sign with
  std::string exe;         // the patcher program to copy
  std::string out;         // the patch program to write
  std::string xdelta3;     // empty: the one beside the builder
  std::vector<BuildCrcList> crcLists;
  std::vector<BuildSet> sets;
  std::vector<BuildMember> members;
  std::vector<BuildDiff> diffs;
  std::vector<BuildChain> chains;
  std::string encoder; // the xdelta3 that makes deltas on this machine
};

// How to call the builder.
extern const char* const BuildUsage;

// Reads the arguments (program name excluded), and the option lines of every
// --manifest file, into request. False with error set on a wrong or missing
// option; names and folders are checked when the patch is built.
bool ParseBuildArguments(const std::vector<std::string>& arguments, BuildRequest& request, std::string& error);
