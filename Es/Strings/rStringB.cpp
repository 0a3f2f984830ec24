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

constinit const RStringB EmptyRStringB{};
constinit const RStringBI EmptyRStringBI{};
