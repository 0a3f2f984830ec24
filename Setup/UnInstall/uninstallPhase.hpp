#pragma once
// What the uninstaller decides before it touches anything: which phase the
// command line asks for, the language of its texts and the paths it derives
// from its own. Plain data in, plain data out.

#include "Es/Platform/platform.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>

// The second phase's argument: "#@#" and the log's path.
constexpr WChar16 SecondPhaseMarker[] = u"#@#";

enum class UninstallPhase
{
  First,  // confirm, copy to the temporary folder, start the copy
  Second, // replay the log
};

struct PhaseChoice
{
  UninstallPhase phase = UninstallPhase::First;
  // Second phase: the rest of the command line after "#@#", up to its end.
  const WChar16* logPath = nullptr;
};

// "#@#" and at least one more character: the second phase. Anything else, an
// empty or null command line and "#@#" alone included: the first.
PhaseChoice ChoosePhase(const WChar16* commandLine);

// The English name of the user's language: the primary language of the id
// (id & 0x3FF); "English" for every language without a name of its own.
const char* UninstallLanguageName(unsigned languageId);

// Where the extension of the path's file name starts: the index just after
// its last '.'; -1 when the name after the last '\' or '/' has no point.
int ExtensionStart(const WChar16* path);
