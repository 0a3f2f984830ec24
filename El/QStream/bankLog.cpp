/*
 * Logs the names asked of a bank, one per line, and supplies the default answers of the bank
 * access hook. Open derives the log path from the prefix, creates its folders, reads the names
 * already on disk into the list, and only then opens the file for appending. LogFile checks each
 * name against that list, so the read-back has to come first. While no log is open, LogFile and
 * Flush do nothing.
 */
#include "El/QStream/bankLog.hpp"

#include "Es/Framework/exitList.hpp"
#include "Es/Platform/platform.hpp"

#include <cstring>

constinit bool GLogUsedFiles = false;

namespace
{
constexpr int MaxPath = 1024; // 1023 characters and the terminator
}

// --- Used-files log ---------------------------------------------------------------

QFBankLog::~QFBankLog()
{
  Close();
  _names.Clear();
}

void QFBankLog::Close()
{
  if (_open) _file.Close();
  _open = false;
}

void QFBankLog::Open(const char* prefix)
{
  Close();
  FixedText<MaxPath> path;
  path.Assign("FilesUsed");
  path.Append("\\");
  path.Append(prefix ? prefix : "");
  char name[MaxPath];
  CopyBounded(name, path, MaxPath);
  size_t length = strlen(name);
  if (length > 0 && name[length - 1] == '\\') name[length - 1] = 0;
  AppendBounded(name, ".log", MaxPath);
  CreateFolderPath(name);

  // Names written by earlier runs are not written again.
  if (FileExists(name))
  {
    QIFStream in;
    in.Open(name);
    char line[MaxPath];
    for (;;)
    {
      bool ended = in.ReadLine(line, sizeof(line));
      // A last line without its line break still counts.
      if (ended || line[0]) _names.Add(RString(line));
      if (!ended) break;
    }
  }

  _file.OpenAppend(name);
  _open = !_file.Fail();
  if (!_open) _file.Close();
}

void QFBankLog::LogFile(const char* name)
{
  if (!_open || !name) return;
  // Linear search, so the cost of a call grows with the number of distinct names.
  for (int i = 0; i < _names.Size(); ++i)
    if (strcmp(_names[i].CStr(), name) == 0) return;
  _names.Add(RString(name));
  _file << name;
  _file.Put('\n');
  Flush();
}

void QFBankLog::Flush()
{
  if (_open) _file.Flush(0);
}

// --- Folders ----------------------------------------------------------------------

void CreateFolderPath(const char* path)
{
  if (!path) return;
  char buffer[MaxPath];
  CopyBounded(buffer, path, MaxPath);
  int start = 0;
  char first = buffer[0];
  // A match starts the scan behind "c:\", so the bare drive is never passed to FolderCreate.
  if (((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) && buffer[1] == ':' && buffer[2] == '\\')
    start = 3;
  for (int i = start; buffer[i]; ++i)
  {
    if (buffer[i] != '\\') continue;
    // Cuts the path here for the call, then restores the '\': "c:\a\b\x.log" creates "c:\a", then
    // "c:\a\b". Parents come first because each folder needs the one above it.
    buffer[i] = 0;
    Platform::FolderCreate(buffer);
    buffer[i] = '\\';
  }
}

// --- Access hook ------------------------------------------------------------------

bool QFBankFunctions::QueryAccess(int)
{
  return true;
}

bool QFBankFunctions::QueryBufferAccess(int, const IFileBuffer*)
{
  return false;
}

namespace
{
// Destroyed only by the exit action that DefaultQFBankFunctions registers.
constinit LoadTimeObject<QFBankFunctions> DefaultBankFunctions;
} // namespace

constinit QFBankFunctions* GQFBankFunctions = &DefaultBankFunctions.object;

QFBankFunctions& DefaultQFBankFunctions()
{
  JoinExitList<DefaultBankFunctions>();
  return DefaultBankFunctions.object;
}
