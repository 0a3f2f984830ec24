#pragma once
// Helpers of the bank tests: raw header bytes for layouts the writer would
// refuse, banks over memory, and scopes that put the process-wide switches
// and the current folder back.

#include "El/QStream/bankWriter.hpp"
#include "El/QStream/qbstream.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

inline std::string Word(uint32_t value)
{
  return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

// One entry header: the name, its zero byte and the five words.
inline std::string RawHeader(const std::string& name, uint32_t method, uint32_t unpackedSize, uint32_t timeStamp,
                             uint32_t storedSize, uint32_t reserved = 0)
{
  return name + std::string(1, '\0') + Word(method) + Word(unpackedSize) + Word(reserved) + Word(timeStamp) +
         Word(storedSize);
}

inline std::string EndHeader()
{
  return RawHeader("", 0, 0, 0, 0);
}

inline std::string PropertyHeader()
{
  return RawHeader("", BankMethod::Vers, 0, 0, 0);
}

inline std::string Pair(const std::string& name, const std::string& value)
{
  return name + std::string(1, '\0') + value + std::string(1, '\0');
}

inline std::string WrittenBank(const BankWriter& writer)
{
  QOStrStream out;
  writer.Write(out);
  QIStrStream in;
  in.InitFromOStream(out);
  std::string bytes(size_t(in.GetSize()), '\0');
  if (!bytes.empty()) in.Read(bytes.data(), bytes.size());
  return bytes;
}

inline FileBufferRef MemoryBuffer(const std::string& bytes)
{
  auto* buffer = new FileBufferMemory(int(bytes.size()));
  if (!bytes.empty()) memcpy(buffer->GetData(), bytes.data(), bytes.size());
  return FileBufferRef(buffer);
}

// A bank over the bytes, opened and with its headers loaded.
inline RefPtr<QFBank> BankOver(const std::string& bytes)
{
  RefPtr<QFBank> bank(new QFBank());
  FileBufferRef buffer = MemoryBuffer(bytes);
  bank->OpenOver(buffer.GetRef());
  bank->LoadHeaders();
  return bank;
}

inline std::string BufferBytes(IFileBuffer* buffer)
{
  if (!buffer) return "<none>";
  std::string bytes(size_t(buffer->GetSize()), '\0');
  size_t got = bytes.empty() ? 0 : buffer->Read(bytes.data(), 0, bytes.size());
  bytes.resize(got);
  return bytes;
}

inline std::string EntryBytes(QFBank& bank, const char* name, QFileSize start = 0, QFileSize size = QFileSizeRest)
{
  FileBufferRef buffer = bank.ReadEntry(name, start, size);
  return BufferBytes(buffer.GetRef());
}

// The three switches as they were, and the bank list emptied.
class BankSwitches
{
public:
  BankSwitches() : _useBanks(GUseBanks), _plainFiles(GUsePlainFiles), _logUsed(GLogUsedFiles) {}
  ~BankSwitches()
  {
    GetBankList().Clear();
    GUseBanks = _useBanks;
    GUsePlainFiles = _plainFiles;
    GLogUsedFiles = _logUsed;
  }
  BankSwitches(const BankSwitches&) = delete;
  BankSwitches& operator=(const BankSwitches&) = delete;

private:
  bool _useBanks, _plainFiles, _logUsed;
};

// A fresh folder as the current folder: bank prefixes, loose files and the
// used-files log are all relative to it.
class InTempFolder
{
public:
  InTempFolder() : _previous(std::filesystem::current_path()) { std::filesystem::current_path(_dir.Path()); }
  ~InTempFolder() { std::filesystem::current_path(_previous); }
  InTempFolder(const InTempFolder&) = delete;
  InTempFolder& operator=(const InTempFolder&) = delete;

  const std::filesystem::path& Path() const { return _dir.Path(); }
  // Writes a file by its relative path with '\' separators, folders included.
  void Write(const std::string& relative, const std::string& bytes) const
  {
    std::filesystem::path path = _dir.Path() / Native(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  static std::filesystem::path Native(std::string relative)
  {
    for (char& c : relative)
      if (c == '\\') c = '/';
    return std::filesystem::path(relative);
  }

private:
  std::filesystem::path _previous;
  TempDir _dir;
};
