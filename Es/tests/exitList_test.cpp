#include "Es/Framework/exitList.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// Says on standard error when it ends.
struct Noisy
{
  constexpr explicit Noisy(const char* name) : _name(name) {}
  ~Noisy() { fprintf(stderr, "%s ends\n", _name); }
  const char* _name;
};

constinit LoadTimeObject<Noisy> joined("joined");
constinit LoadTimeObject<Noisy> neverJoined("never joined");
} // namespace

// No initialiser ends either object; the joined one ends where the first
// join put it on the exit list, once, and the other never.
TEST(ExitListDeathTest, JoinedObjectEndsOnceInItsPlaceOnTheExitList)
{
  EXPECT_STREQ(neverJoined.object._name, "never joined");
  EXPECT_EXIT(
    {
      atexit([] { fputs("registered before\n", stderr); });
      JoinExitList<joined>();
      atexit([] { fputs("registered between\n", stderr); });
      JoinExitList<joined>();
      exit(0);
    },
    ::testing::ExitedWithCode(0), "^registered between\njoined ends\nregistered before\n$");
}
