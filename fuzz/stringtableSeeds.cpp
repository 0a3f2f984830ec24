// Seeds of the CSV string-table target: one small table per construct. The
// first byte of each picks the language.

#include <cstdio>
#include <string>

using namespace std::string_literals;

int main(int argc, char** argv)
{
  if (argc < 2) return 1;
  const std::string seeds[] = {
    "\x01LANGUAGE,en,de\nyes,Yes,Ja\nno, No ,\"Nein\"\n"s,
    "\x02junk\nLANGUAGE,English,de,,fr\r\nCOMMENT,x\r\n,empty\rk,\"a \"\"b\"\" c\",\"zwei\nzeilen\"\r\nk,again\n"s,
    "\x03language,en\nLANGUAGE,second\nk,\"open quote\nx,y"s,
    "\x00LANGUAGE,en\nk,\"q\"tail,next\nshort\n\n  \nlast,1"s,
  };
  int n = 0;
  for (const std::string& seed : seeds)
  {
    std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 1;
    bool ok = fwrite(seed.data(), 1, seed.size(), f) == seed.size();
    if (fclose(f) != 0 || !ok) return 1;
  }
  return 0;
}
