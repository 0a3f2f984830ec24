// Seeds of the uninstall-log target: one small log per construct.

#include "fuzz/seedSupport.hpp"

#include <string>

using namespace std::string_literals;

namespace
{
// A log of the longest size the target takes: a game's files, folders and
// registry keys, and its user folders.
std::string Longest()
{
  return FilledTo(8192, "Vosk\r\nD:C:\\Games\\Vosk\r\nP:A:Vosk\r\nP:E:saveFolder\r\n", [](int i) {
    std::string n = std::to_string(i);
    return "D:C:\\Games\\Vosk\\Data" + n + "\r\nF:C:\\Games\\Vosk\\Data" + n + "\\file" + n +
           ".pak\r\nK:Software\\Korvane\\Vosk\\" + n + "\r\n";
  });
}
} // namespace

int main(int argc, char** argv)
{
  const std::string seeds[] = {
    "Vosk\r\nD:C:\\Games\\Vosk\r\nF:C:\\Games\\Vosk\\game.exe\r\nA:.kdr:Vosk\r\nW:C:\\Games\\Vosk\\game.exe\r\n"s,
    "\xEF\xBB\xBFVosk 2\nK:Software\\Korvane\\Vosk 2:MAIN\nK:Software\\Korvane\\Vosk 2\nU:Software\\X\nC:.kdr\n"s,
    "Vosk\nP:A:Vosk\nP:E:saveFolder\nP:M:C:\\Games\\Vosk\nP:P:cfg\\game.cfg\np:a:..\n"s,
    "Vosk\nG:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:C:\\Games\\Vosk\\provider.dll\nG:{1234}:provider.dll\n"s,
    "F:..\\x\nD:C:\\\nF:\\\\?\\C:\\x\nF:C:\\G\\...\nF:C:\\G\\\xC5\xA0" "achy\x1A" "F:C:\\y\n"s,
    "\xFF\xFEVosk\nF:C:\\a\0b\nF:C:\\"s + std::string(1100, 'x') + "\n",
    Longest(),
  };
  return WriteNumberedSeeds(argc, argv, seeds);
}
