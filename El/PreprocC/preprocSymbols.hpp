#pragma once
// Symbols of the C-style preprocessor: macros, their parameters and the
// argument tables of expansions. Every symbol owns copies of its texts; a
// table owns the symbols it holds.

#include "Es/Containers/mapStringToClass.hpp"
#include "Es/Strings/rString.hpp"

#include <cstdint>

class Symbol
{
public:
  // A null name gives "00NULL00".
  explicit Symbol(const char* name);
  virtual ~Symbol();
  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;

  const char* Name() const { return _name.CStr(); }

private:
  RString _name;
};

class MacroParam : public Symbol
{
public:
  // A null value is none (reads as "").
  explicit MacroParam(const char* name, const char* value = nullptr);

  const char* Value() const { return _value.CStr(); }
  void SetValue(const char* value) { _value = value; }

private:
  RString _value;
};

// Symbols by name, case-sensitive. Find gives NotFound () when the name is
// absent, never null.
template <class T>
class SymbolTable
{
public:
  SymbolTable() = default;
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;
  ~SymbolTable() { Clear(); }

  static T* NotFound();
  static bool IsNotFound(const T* symbol) { return symbol == NotFound(); }

  T* Find(const char* name) const
  {
    Ref* ref = _map.Get(name);
    return _map.IsNull(ref) ? NotFound() : ref->symbol;
  }
  // Takes the symbol over; one of the same name is deleted. False (and the
  // symbol deleted) when there was no memory for it.
  bool Add(T* symbol)
  {
    Ref* ref = _map.Get(symbol->Name());
    if (_map.NotNull(ref))
    {
      T* old = ref->symbol;
      ref->symbol = symbol;
      delete old;
      return true;
    }
    if (_map.Add(Ref{symbol}) >= 0) return true;
    delete symbol;
    return false;
  }
  // A name that is absent changes nothing.
  void Remove(const char* name)
  {
    Ref* ref = _map.Get(name);
    if (_map.IsNull(ref)) return;
    T* symbol = ref->symbol;
    _map.Remove(name);
    delete symbol;
  }
  void Clear()
  {
    _map.ForEach([](Ref* ref, Map*, int) { delete ref->symbol; }, 0);
    _map.Clear(true);
  }
  int Count() const { return _map.NItems(); }

private:
  struct Ref
  {
    T* symbol = nullptr;
    const char* GetKey() const { return symbol ? symbol->Name() : ""; }
  };
  using Map = MapStringToClass<Ref>;

  Map _map;
};

class DefineSymb;

// The answers of look-ups that find nothing, both named "00NULL00". Each is
// built by its first call (the start-up makes them) and destroyed at exit.
DefineSymb& NotFoundMacro();
MacroParam& NotFoundMacroParam();

template <>
inline DefineSymb* SymbolTable<DefineSymb>::NotFound()
{
  return &NotFoundMacro();
}
template <>
inline MacroParam* SymbolTable<MacroParam>::NotFound()
{
  return &NotFoundMacroParam();
}

using MacroParamTable = SymbolTable<MacroParam>;

// A macro: its value is the body.
class DefineSymb : public MacroParam
{
public:
  // Busy until the definition is complete.
  explicit DefineSymb(const char* name, const char* body = nullptr);

  // Parameter index gives two entries: the name without a value, and the
  // decimal index with the name as its value.
  void AddParam(const char* name, int index);
  // The name of parameter index, or null when there is none.
  const char* ParamName(int index) const;

  bool HasParamList() const { return _hasParamList; }
  void SetHasParamList() { _hasParamList = true; }
  bool IsBusy() const { return _busy != 0; }
  void RaiseBusy() { _busy++; }
  // Never below 0.
  void LowerBusy()
  {
    if (_busy > 0) _busy--;
  }

private:
  MacroParamTable _params;
  int32_t _busy = 1;
  bool _hasParamList = false;
};

using MacroTable = SymbolTable<DefineSymb>;

// The arguments of one expansion, linked to those of the expansion around it.
struct MacTableList
{
  virtual ~MacTableList() = default;

  MacroParamTable args;
  MacTableList* next = nullptr;
};
