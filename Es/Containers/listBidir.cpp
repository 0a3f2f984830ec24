/*
 * Reports a refused link; the calling list then returns with nothing changed.
 */
#include "Es/Containers/listBidir.hpp"

#include "Es/Framework/appFrame.hpp"

namespace LinkBidirDetail
{
void ReportRefusedLink(const char* why)
{
  ReportFailure("LinkBidirList: %s", why);
}
} // namespace LinkBidirDetail
