#pragma once
// Helpers of the patcher's tests that build natively too: no Windows headers.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <string>
#include <vector>

// A list of texts as gtest compares and prints it.
inline std::vector<std::string> Strings(const AutoArray<RString>& list)
{
  std::vector<std::string> out;
  for (int i = 0; i < list.Size(); ++i) out.push_back(list[i].CStr());
  return out;
}
