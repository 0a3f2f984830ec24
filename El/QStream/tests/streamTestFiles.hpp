#pragma once
// Small helpers of the stream tests: files written and read back byte for byte.

#include <fstream>
#include <iterator>
#include <string>

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// n bytes that differ from their neighbours and never look like a line end.
inline std::string PatternBytes(size_t n, unsigned seed = 0)
{
  std::string bytes(n, 0);
  for (size_t i = 0; i < n; ++i) bytes[i] = char('A' + (i * 7 + seed) % 26);
  return bytes;
}
