#include "Es/Strings/rStringB.hpp"

// Function-local, so that the first global to intern a text builds the bank
// and the bank's exit action runs after that global's.
RStringBank& GetRStringBank()
{
  static RStringBank bank;
  return bank;
}

RStringBankI& GetRStringBankI()
{
  static RStringBankI bank;
  return bank;
}

namespace
{
constinit LoadTimeObject<RStringB> EmptyB;
constinit LoadTimeObject<RStringBI> EmptyBI;
} // namespace

constinit const RStringB& EmptyRStringB = EmptyB.object;
constinit const RStringBI& EmptyRStringBI = EmptyBI.object;

void InitEmptyRStringB()
{
  JoinExitList<EmptyB>();
}

void InitEmptyRStringBI()
{
  JoinExitList<EmptyBI>();
}
