#pragma once
// The bytes of a resource of the program's own image, read through a view of
// its file that is unmapped when the object ends. Read in place, each page
// would stay mapped in the process to its end, and Wine copies the page
// tables of the whole process at every process start: each xdelta3 the
// patcher starts would cost more than the one before. The file is the one
// held since the program's start (HoldProgramPayload), never whatever stands
// at the program's name by the time a resource is read.

#include "Setup/Common/winHandles.hpp"

#include <cstdint>

#include <windows.h>

// Takes hold of the program's own file (HoldRunningProgramFile) and a
// read-only mapping of it for the process's lifetime, once; true when they
// are held. Main thread, at the program's start, before the worker runs.
bool HoldProgramPayload();
// Whether they are.
bool IsProgramPayloadHeld();

class PayloadBytes
{
public:
  // data and size as FindPayloadResource gives them for module (null: the
  // program itself). Bytes of another module (a data file, read in place
  // from its file's mapping), of a program whose file is not held, or of a
  // view that cannot be made are read in place.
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
