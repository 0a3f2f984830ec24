// Seeds of the configuration text target: one small file per construct.

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
  if (argc < 2) return 1;
  const char* const seeds[] = {
    "class A { x = 1; s = \"a\"\"b\" \\n \"c\"; };\nclass B : A { y[] = {1, 2.5, \"t\", {3, @e}}; delete C; class D; };\n",
    "enum { E1, E2 = 5 };\n__EXEC(x);\na = __EVAL(1);\n#line 5 \"f\"\nb = db-6;\nc = 0x10;\n",
    "access = 2;\nv = abc def ;\nw = 1\nclass C { access = 3; z = @\"q\" };\n",
    "x[] = {};\ny[] = {,};\nz[] = {1;2};\nw[] = {\n  a b,\n  {{}}\n};\n",
  };
  int n = 0;
  for (const char* seed : seeds)
  {
    std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::string text = seed;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    if (fclose(f) != 0 || !ok) return 1;
  }
  return 0;
}
