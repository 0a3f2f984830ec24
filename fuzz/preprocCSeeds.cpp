// Seeds of the C-style preprocessor target: one small text per construct.

#include "fuzz/seedSupport.hpp"

#include <string>

namespace
{
std::string Repeated(const std::string& text, int times)
{
  std::string out;
  for (int i = 0; i < times; i++) out += text;
  return out;
}
} // namespace

int main(int argc, char** argv)
{
  const std::string seeds[] = {
    "#define A x\n#define F(a, b) [a##b] #a A\nF(1, 2) F(f(1,2),3) \"A\" __LINE__ __FILE__\n#undef A\nA\n",
    "#ifdef FUZZ\nyes\n#else\nno\n#endif\n#ifndef B\n  indented /* block\ncomment */ x // line\n#endif\n",
    "#include \"self\"\nafter \\\njoined\n#include <other>\n",
    "#define S(x) #x\n#define G(x) S(x) G\nG(G(1)) F2 F(1) F(1,2,3)\n#else\n",
    "LANGUAGE,en,de\nk,\"quoted, \"\"text\"\"\",\"zwei\"\n// comment\n#define N name\nn,N,N\n",
    // Calls and blocks nested just past their limits.
    "#define F(x) [x]\n" + Repeated("F(", 260) + "a" + Repeated(")", 260) + "\n",
    Repeated("#ifndef A\n", 260) + "in\n" + Repeated("#endif\n", 260),
  };
  return WriteNumberedSeeds(argc, argv, seeds);
}
