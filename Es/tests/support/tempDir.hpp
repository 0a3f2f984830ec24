#pragma once
// A fresh folder for one test, removed with everything in it afterwards;
// the process's current folder moved for a scope.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class TempDir
{
public:
  TempDir()
  {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;)
    {
      _path = base / ("kvtest-" + std::to_string(rd()) + std::to_string(rd()));
      if (std::filesystem::create_directory(_path)) break;
    }
  }
  ~TempDir()
  {
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return _path; }
  // A path inside the folder, in the platform's own form.
  std::string File(const std::string& name) const { return (_path / name).string(); }

private:
  std::filesystem::path _path;
};

// The current folder is path while this lives, and the one before after;
// without a path it only puts the one before back (for tests that move it).
class CurrentFolder
{
public:
  CurrentFolder() : _previous(std::filesystem::current_path()) {}
  explicit CurrentFolder(const std::filesystem::path& path) : _previous(std::filesystem::current_path())
  {
    std::filesystem::current_path(path);
  }
  ~CurrentFolder()
  {
    std::error_code ec;
    std::filesystem::current_path(_previous, ec);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
  std::filesystem::path _previous;
};
