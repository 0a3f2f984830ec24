// Seeds of the configuration text target: one small file per construct.

#include "fuzz/seedSupport.hpp"

#include <string>

namespace
{
// A file of the longest size the target takes: classes of values, arrays and
// nested classes, as a configuration holds them.
std::string Longest()
{
  return FilledTo(65536, "class Base { scope = 2; kind = \"base\"; };\n", [](int i) {
    std::string n = std::to_string(i);
    return "class Item" + n + " : Base\n{\n\tid = " + n + ";\n\tweight = " + n + ".5;\n\tname = \"Item " + n +
           " with a \"\"quoted\"\" word\";\n\tpath = some\\plain\\text" + n + ";\n\tvalues[] = {" + n +
           ", -7, 2.5, 0x1F, \"t\", {1, {2}}};\n\tclass Part { count = " + n + "; tags[] = {\"x\", \"y\"}; };\n};\n";
  });
}
} // namespace

int main(int argc, char** argv)
{
  const std::string seeds[] = {
    "class A { x = 1; s = \"a\"\"b\" \\n \"c\"; };\nclass B : A { y[] = {1, 2.5, \"t\", {3, @e}}; delete C; class D; };\n",
    "enum { E1, E2 = 5 };\n__EXEC(x);\na = __EVAL(1);\n#line 5 \"f\"\nb = db-6;\nc = 0x10;\n",
    "access = 2;\nv = abc def ;\nw = 1\nclass C { access = 3; z = @\"q\" };\n",
    "x[] = {};\ny[] = {,};\nz[] = {1;2};\nw[] = {\n  a b,\n  {{}}\n};\n",
    Longest(),
  };
  return WriteNumberedSeeds(argc, argv, seeds);
}
