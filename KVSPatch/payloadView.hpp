#pragma once
// The bytes of a resource of the program's own image, read through a view of
// its file that is unmapped when the object ends. Read in place, each page
// would stay mapped in the process to its end, and Wine copies the page
// tables of the whole process at every process start: each xdelta3 the
// patcher starts would cost more than the one before.

#include "Setup/Common/winHandles.hpp"

#include <cstdint>

#include <windows.h>

class PayloadBytes
{
public:
  // data and size as FindPayloadResource gives them for module (null: the
  // program itself). Bytes of another module, or of a file that cannot be
  // mapped, are read in place.
  PayloadBytes(HMODULE module, const void* data, uint32_t size);
  PayloadBytes(const PayloadBytes&) = delete;
  PayloadBytes& operator=(const PayloadBytes&) = delete;

  // The same bytes as data.
  const void* Data() const { return _data; }
  // True when they come from a view of their own.
  bool InView() const { return _view.IsValid(); }

private:
  UniqueView _view;
  const void* _data;
};
