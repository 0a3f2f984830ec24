// Text configuration parser: any input parses or fails without a fault, and
// every input that parses is written as text that parses back to an equal
// tree.

#include "El/ParamFile/tests/paramTextSupport.hpp"
#include "fuzz/fuzzSupport.hpp"

#include <cstdlib>
#include <string>

namespace
{
// Counts the errors besides keeping quiet.
class CountingFrame : public QuietAppFrame
{
public:
  void ErrorV(const char* format, va_list arg) override
  {
    errors++;
    QuietAppFrame::ErrorV(format, arg);
  }
  int errors = 0;
};
// A float -0 in a dump: "n-0" not followed by more of a number.
bool HasNegativeZero(const std::string& tree)
{
  for (size_t at = tree.find("n-0"); at != std::string::npos; at = tree.find("n-0", at + 1))
  {
    char next = at + 3 < tree.size() ? tree[at + 3] : 0;
    if (!(next == '.' || next == 'e' || next == 'E' || (next >= '0' && next <= '9'))) return true;
  }
  return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  CountingFrame frame;
  std::string text(reinterpret_cast<const char*>(data), size);
  ParamFile first;
  // A parse that reported an error (a duplicate name, a line end inside
  // quotes) kept only part of its input as written: the property is about
  // clean parses.
  if (ParamText::ParseString(first, text) != 0 || frame.errors > 0) return 0;
  // A number beyond float ("1e39", "db810") is infinite, which the text
  // form cannot hold: its "inf" reads back as a text.
  std::string tree = ParamText::Dump(first, true);
  for (const char* infinite : {"ninf", "n-inf", "nnan", "n-nan"})
    if (tree.find(infinite) != std::string::npos) return 0;
  // Nor can it hold a negative zero: "%g" writes "-0", which reads as 0.
  if (HasNegativeZero(tree)) return 0;
  std::string written = ParamText::Write(first, "\r\n");
  ParamFile second;
  if (ParamText::ParseString(second, written) != 0) abort();
  if (tree != ParamText::Dump(second, true)) abort();
  return 0;
}
