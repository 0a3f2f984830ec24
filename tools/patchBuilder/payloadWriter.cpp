/*
 * Puts data into a program file as RCDATA resources through the Windows resource-update functions,
 * and lists the named ones a program has. Begin opens an update handle, Add queues one resource on
 * it and Commit ends it, so they are called in that order. _update is null whenever no update is
 * open, which tells the destructor whether one is left to discard. ListPayloadNames needs no
 * writer: it maps the program as data and walks its names.
 */
#include "tools/patchBuilder/payloadWriter.hpp"

#include "Setup/Common/winHandles.hpp"
#include "tools/patchBuilder/builderSupport.hpp"

#include <vector>

PayloadWriter::~PayloadWriter()
{
  if (_update) EndUpdateResourceA(_update, TRUE);
}

bool PayloadWriter::Begin(const std::string& program, std::string& error)
{
  _program = program;
  _update = BeginUpdateResourceA(program.c_str(), FALSE);
  if (!_update) error = SystemError(program + ": cannot update its resources", GetLastError());
  return _update != nullptr;
}

bool PayloadWriter::Add(const std::string& name, const void* data, uint32_t size, std::string& error)
{
  // A null block of size 0 would delete the resource instead.
  static const char none = 0;
  if (!UpdateResourceA(_update, RT_RCDATA, name.c_str(), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                       const_cast<void*>(data ? data : &none), size))
  {
    error = SystemError(_program + ": cannot add " + name, GetLastError());
    return false;
  }
  return true;
}

bool PayloadWriter::Commit(std::string& error)
{
  // Cleared before the call, so that the destructor cannot end the same update again, whether this
  // succeeds or fails.
  HANDLE update = _update;
  _update = nullptr;
  if (!update || !EndUpdateResourceA(update, FALSE))
  {
    error = SystemError(_program + ": cannot write its resources", GetLastError());
    return false;
  }
  return true;
}

namespace
{
BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names)
{
  // A numeric id arrives in the pointer itself and must not be read as text.
  if (!IS_INTRESOURCE(name)) reinterpret_cast<std::vector<std::string>*>(names)->push_back(name);
  return TRUE;
}
} // namespace

bool ListPayloadNames(const std::string& program, std::vector<std::string>& names, std::string& error)
{
  UniqueModule module(LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module)
  {
    error = SystemError(program + ": cannot load it as a data file", GetLastError());
    return false;
  }
  names.clear();
  // A program without RCDATA makes the enumeration fail: no names.
  EnumResourceNamesA(module.Get(), RT_RCDATA, CollectName, reinterpret_cast<LONG_PTR>(&names));
  return true;
}
