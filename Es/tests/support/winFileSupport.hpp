#pragma once
// Whole-file helpers of the Windows tests: read and write bytes, ask whether
// a path is there, split a text into lines.

#ifndef _WIN32
#error Windows tests only
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>

// The bytes of a file, empty when it cannot be read.
inline std::string ReadFileBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The folders on the way are made first.
inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A file or folder (or a link) at path.
inline bool Exists(const std::string& path)
{
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The lines of a text, line ends (CR LF or LF) removed.
inline std::vector<std::string> TextLines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
  {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

inline std::vector<std::string> ReadLines(const std::string& path)
{
  return TextLines(ReadFileBytes(path));
}
