/*
 * Out-of-line helpers that spare the array template's header the framework and string includes.
 */
#include "Es/Containers/array.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Es/Strings/strFunctions.hpp"

namespace ArrayDetail
{
void ReportIndexOutOfRange()
{
  ReportInternalFault("Es/Containers/array", 867, "Array index out of range");
}

void ReportCannotGrow(int64_t n)
{
  ReportFailure("Array cannot grow to %lld elements", static_cast<long long>(n));
}

bool EqualNoCase(const char* a, const char* b)
{
  // Without the leading :: the name would find this function itself and recurse forever.
  return ::EqualNoCase(a, b);
}
} // namespace ArrayDetail
