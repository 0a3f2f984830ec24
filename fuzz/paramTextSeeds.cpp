// Seeds of the configuration text target: one small file per construct.

#include "fuzz/seedSupport.hpp"

#include <string>

int main(int argc, char** argv)
{
  const std::string seeds[] = {
    "class A { x = 1; s = \"a\"\"b\" \\n \"c\"; };\nclass B : A { y[] = {1, 2.5, \"t\", {3, @e}}; delete C; class D; };\n",
    "enum { E1, E2 = 5 };\n__EXEC(x);\na = __EVAL(1);\n#line 5 \"f\"\nb = db-6;\nc = 0x10;\n",
    "access = 2;\nv = abc def ;\nw = 1\nclass C { access = 3; z = @\"q\" };\n",
    "x[] = {};\ny[] = {,};\nz[] = {1;2};\nw[] = {\n  a b,\n  {{}}\n};\n",
  };
  return WriteNumberedSeeds(argc, argv, seeds);
}
