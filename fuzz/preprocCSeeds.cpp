// Seeds of the C-style preprocessor target: one small text per construct.

#include "fuzz/seedSupport.hpp"

#include <string>

namespace
{
// Gives an empty string when times is zero.
std::string Repeated(const std::string& text, int times)
{
  std::string out;
  for (int i = 0; i < times; i++) out += text;
  return out;
}

// The longest input of the target.
constexpr size_t Longest = 8192;

// FilledTo adds only whole pieces, so the room for the closing "};" is taken off the limit first.
// The text with its end then stays within 8192 bytes and the class is closed.
std::string Configuration()
{
  const std::string macros = "#ifndef MACROS\n#define MACROS\n#define public 2\n#define QUOTE(x) #x\n"
                             "#define CONCAT(a,b) a##b\n#define DATA(folder,file) \\data\\folder\\file\n"
                             "#define VEHICLE(name,base,speed) \\\n  class name : base \\\n  { \\\n"
                             "    scope = public; displayName = QUOTE(CONCAT($STR_,name)); \\\n"
                             "    model = QUOTE(DATA(vehicles,name.p3d)); maxSpeed = speed; \\\n  };\n#endif\n"
                             "class CfgVehicles\n{\n";
  const std::string end = "};\n";
  // Even numbers are classes written by hand, odd ones calls of VEHICLE, so car0 is plain and car1
  // comes from the macro. The speed wraps at 200: car201 gets 1.
  return FilledTo(Longest - end.size(), macros,
                  [](int i) {
                    std::string name = "car" + std::to_string(i);
                    return i % 2 ? "VEHICLE(" + name + ", Car, " + std::to_string(i % 200) + ")\n"
                                 : "\tclass " + name + " : Car // by hand\n\t{\n\t\tmodel = \"\\data\\" + name +
                                     ".p3d\";\n\t\t/* km/h */ maxSpeed = " + std::to_string(i) + ";\n\t};\n";
                  }) +
         end;
}

// Odd rows go through ROW with commas inside quoted arguments. Even rows hold GAME both bare and
// inside quotes: row 0 is STR_name0,GAME 0,"""GAME"" 0".
std::string Table()
{
  return FilledTo(Longest, "#define GAME Example\n#define ROW(key,en,de) STR_##key,en,de\nLANGUAGE,en,de\n", [](int i) {
    std::string n = std::to_string(i);
    return i % 2 ? "ROW(k" + n + ", \"Text " + n + ", en\", \"Text " + n + ", de\")\n"
                 : "STR_name" + n + ",GAME " + n + ",\"\"\"GAME\"\" " + n + "\"\n";
  });
}
} // namespace

int main(int argc, char** argv)
{
  // The place in this array is the number in the file name, seed0 to seed8, so a seed put in the
  // middle renames those after it.
  const std::string seeds[] = {
    "#define A x\n#define F(a, b) [a##b] #a A\nF(1, 2) F(f(1,2),3) \"A\" __LINE__ __FILE__\n#undef A\nA\n",
    "#ifdef FUZZ\nyes\n#else\nno\n#endif\n#ifndef B\n  indented /* block\ncomment */ x // line\n#endif\n",
    "#include \"self\"\nafter \\\njoined\n#include <other>\n",
    "#define S(x) #x\n#define G(x) S(x) G\nG(G(1)) F2 F(1) F(1,2,3)\n#else\n",
    "LANGUAGE,en,de\nk,\"quoted, \"\"text\"\"\",\"zwei\"\n// comment\n#define N name\nn,N,N\n",
    // Calls and blocks nested just past their limits.
    "#define F(x) [x]\n" + Repeated("F(", 260) + "a" + Repeated(")", 260) + "\n",
    Repeated("#ifndef A\n", 260) + "in\n" + Repeated("#endif\n", 260),
    // Inputs of the longest size, as the files in use: a configuration whose
    // classes macros make, and a string table.
    Configuration(),
    Table(),
  };
  // The exit code is 1 when no folder is given or a file cannot be written.
  return WriteNumberedSeeds(argc, argv, seeds);
}
