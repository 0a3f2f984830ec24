#pragma once
// Shared by the seed programs: each seed is one file of the seed folder.

#include <cstdio>
#include <string>

// Writes the bytes as folder/name; false when the file cannot be written whole.
inline bool WriteSeedFile(const std::string& folder, const std::string& name, const void* data, size_t size)
{
  std::string path = folder + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// text, then piece (0), piece (1), ... as long as the whole stays within
// longest bytes: a seed of a target's longest size.
template <class Piece>
std::string FilledTo(size_t longest, std::string text, Piece piece)
{
  for (int i = 0;; i++)
  {
    std::string next = piece(i);
    if (text.size() + next.size() > longest) return text;
    text += next;
  }
}

// Texts as the files seed0, seed1, ... of the folder named by the program's
// first argument: the whole main of a seed program of fixed texts.
template <class Texts>
int WriteNumberedSeeds(int argc, char** argv, const Texts& seeds)
{
  if (argc < 2) return 1;
  int n = 0;
  for (const std::string& seed : seeds)
    if (!WriteSeedFile(argv[1], "seed" + std::to_string(n++), seed.data(), seed.size())) return 1;
  return 0;
}
