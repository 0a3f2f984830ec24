// Seeds of the CSV string-table target: one small table per construct. The
// first byte of each picks the language.

#include "fuzz/seedSupport.hpp"

#include <string>

using namespace std::string_literals;

namespace
{
// A table of the longest size the target takes, in three languages, some of
// its texts quoted over two lines.
std::string Longest()
{
  return FilledTo(16384, "\x02LANGUAGE,en,de,cz\n", [](int i) {
    std::string n = std::to_string(i);
    return i % 2 ? "STR_" + n + ",Text " + n + ",\"Text, \"\"" + n + "\"\"\",Text " + n + "\n"
                 : "STR_" + n + ",\"First line\nsecond " + n + "\", Zwei " + n + " ,\n";
  });
}
} // namespace

int main(int argc, char** argv)
{
  const std::string seeds[] = {
    "\x01LANGUAGE,en,de\nyes,Yes,Ja\nno, No ,\"Nein\"\n"s,
    "\x02junk\nLANGUAGE,English,de,,fr\r\nCOMMENT,x\r\n,empty\rk,\"a \"\"b\"\" c\",\"zwei\nzeilen\"\r\nk,again\n"s,
    "\x03language,en\nLANGUAGE,second\nk,\"open quote\nx,y"s,
    "\x00LANGUAGE,en\nk,\"q\"tail,next\nshort\n\n  \nlast,1"s,
    // The language's column far to the right, and rows that end before it.
    "\x01LANGUAGE,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z,de\nk1\nk2,\"x\ny\"\r\nk3,1,2\rk4"s,
    Longest(),
  };
  return WriteNumberedSeeds(argc, argv, seeds);
}
