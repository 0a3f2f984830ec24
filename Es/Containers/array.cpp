#include "Es/Containers/array.hpp"

#include "Es/Framework/appFrame.hpp"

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
  for (;; a++, b++)
  {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}
} // namespace ArrayDetail
