// Seeds of the C-style preprocessor target: one small text per construct.

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
  if (argc < 2) return 1;
  const char* const seeds[] = {
    "#define A x\n#define F(a, b) [a##b] #a A\nF(1, 2) F(f(1,2),3) \"A\" __LINE__ __FILE__\n#undef A\nA\n",
    "#ifdef FUZZ\nyes\n#else\nno\n#endif\n#ifndef B\n  indented /* block\ncomment */ x // line\n#endif\n",
    "#include \"self\"\nafter \\\njoined\n#include <other>\n",
    "#define S(x) #x\n#define G(x) S(x) G\nG(G(1)) F2 F(1) F(1,2,3)\n#else\n",
    "LANGUAGE,en,de\nk,\"quoted, \"\"text\"\"\",\"zwei\"\n// comment\n#define N name\nn,N,N\n",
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
