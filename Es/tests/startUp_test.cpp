#include "Es/Framework/startUp.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Who ran, in order; constant-initialised, so usable by every initialiser.
constinit char ran[8] = {};
constinit int ranCount = 0;

int Ran(char who)
{
  if (ranCount < int(sizeof ran) - 1) ran[ranCount++] = who;
  return ranCount;
}

// Declared first, at the default priority: it must still come after the
// start-up, as the other files' initialisers of a program do.
const int plainGlobal = Ran('g');

constexpr StartUpStep Steps[] = {
  {"first", [] { Ran('1'); }, false},
  {"second", [] { Ran('2'); }, false},
};

struct StartUp
{
  StartUp() { RunStartUp(Steps); }
};

__attribute__((init_priority(101))) StartUp startUp;
} // namespace

TEST(StartUp, StepsRunInTheirOrderBeforeEveryDefaultInitialiser)
{
  EXPECT_EQ(plainGlobal, 3);
  EXPECT_EQ(std::string(ran), "12g");
}
