#pragma once
// Writes named RCDATA resources into a copy of the patcher program. Works on
// images of either machine: resources are data.

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

// One update of one program file. Nothing reaches the file before Commit; an
// update that is not committed is discarded when the writer goes. The data of
// every Add must stay alive until Commit. One thread.
class PayloadWriter
{
public:
  PayloadWriter() = default;
  ~PayloadWriter();
  PayloadWriter(const PayloadWriter&) = delete;
  PayloadWriter& operator=(const PayloadWriter&) = delete;

  // Keeps the program's own resources (dialogs, strings, the clip).
  bool Begin(const std::string& program, std::string& error);
  // name as a patcher looks it up (upper case, backslashes); language neutral.
  bool Add(const std::string& name, const void* data, uint32_t size, std::string& error);
  bool Commit(std::string& error);

private:
  HANDLE _update = nullptr;
  std::string _program;
};

// The names of the RCDATA resources a program carries, given by string; false
// when it cannot be loaded as a data file.
bool ListPayloadNames(const std::string& program, std::vector<std::string>& names, std::string& error);
