#pragma once
// Companions of the banks: the used-files log, which records once every name
// asked of a bank, and the replaceable bank access hook.

#include "El/QStream/fileBuffer.hpp"
#include "El/QStream/qstream.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Memory/refCount.hpp"
#include "Es/Strings/rString.hpp"

// While on, every bank that receives a prefix keeps a used-files log. Off.
extern bool GLogUsedFiles;

class IBankLog : public RefCount
{
public:
  virtual void Open(const char* prefix) = 0;
  virtual void LogFile(const char* name) = 0;
  virtual void Flush() = 0;
};

// "FilesUsed\" + prefix without its last '\' + ".log" below the current
// folder: one requested name a line, each name once, also across runs (the
// names already in the file are read back first).
class QFBankLog : public IBankLog
{
public:
  QFBankLog() = default;
  ~QFBankLog() override;

  void Open(const char* prefix) override;
  // Exact comparison: names are kept as the caller asked for them.
  void LogFile(const char* name) override;
  void Flush() override;

  bool IsOpen() const { return _open; }

private:
  void Close();

  AutoArray<RString> _names;
  QOFStream _file;
  bool _open = false;
};

// Creates every folder of the path up to each '\' (not the last component);
// a leading drive ("c:\") is skipped, existing folders and failures ignored.
void CreateFolderPath(const char* path);

// The replaceable bank access hook. Nothing in the libraries asks it; the
// uninstaller's mapped file buffers forward their access query here.
class QFBankFunctions
{
public:
  constexpr QFBankFunctions() = default;
  virtual ~QFBankFunctions() = default;

  // Default true.
  virtual bool QueryAccess(int argument);
  // Default false.
  virtual bool QueryBufferAccess(int argument, const IFileBuffer* buffer);
};

// Valid from load: constant-initialised.
extern QFBankFunctions* GQFBankFunctions;
// The default object; the first call puts its destructor on the exit list.
QFBankFunctions& DefaultQFBankFunctions();
