/*
 * Reports a deleted block out of line, sparing the template's header the framework include.
 */
#include "Es/Containers/compactBuf.hpp"

#include "Es/Framework/appFrame.hpp"

void CompactBufDeleteFault()
{
  ReportInternalFault("Es/Containers/compactBuf", 75, "delete: Should be never used.");
}
