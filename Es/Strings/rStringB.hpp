#pragma once
// Interned strings. Equal texts share one block, which the process-wide bank
// also holds: RStringB uses the case-sensitive bank, RStringBI the
// case-insensitive one. A text leaves its bank when the bank and one interned
// string are its last holders and that string lets go.

#include "Es/Containers/array.hpp"
#include "Es/Containers/mapStringToClass.hpp"
#include "Es/Framework/appFrame.hpp"
#include "Es/Framework/exitList.hpp"
#include "Es/Strings/rString.hpp"

#include <cstring>

// Bank records are RString handles keyed by their own text; each bank has its
// own constant-initialised empty record.
struct RStringBankTraits
{
  static const char* GetKey(const RString& item) { return item.CStr(); }
  static unsigned CalculateHashValue(const char* key) { return HashText(key); }
  static int CmpKey(const char* a, const char* b) { return strcmp(a, b); }
  static RString* GetNull() { return &nullRecord.object; }
  static bool IsNull(const RString* item) { return item == &nullRecord.object; }
  static bool NotNull(const RString* item) { return item != &nullRecord.object; }
  // Start-up: the null record's end joins the exit list now.
  static void InitNullRecord() { JoinExitList<nullRecord>(); }
  static constinit inline LoadTimeObject<RString> nullRecord{};
};

struct RStringBankTraitsNoCase
{
  static const char* GetKey(const RString& item) { return item.CStr(); }
  static unsigned CalculateHashValue(const char* key) { return HashTextNoCase(key); }
  static int CmpKey(const char* a, const char* b) { return MapDetail::CompareNoCase(a, b); }
  static RString* GetNull() { return &nullRecord.object; }
  static bool IsNull(const RString* item) { return item == &nullRecord.object; }
  static bool NotNull(const RString* item) { return item != &nullRecord.object; }
  // Start-up: the null record's end joins the exit list now.
  static void InitNullRecord() { JoinExitList<nullRecord>(); }
  static constinit inline LoadTimeObject<RString> nullRecord{};
};

template <class Traits>
class RStringBankT : public MapStringToClass<RString, AutoArray<RString>, Traits>
{
  using Base = MapStringToClass<RString, AutoArray<RString>, Traits>;

public:
  constexpr RStringBankT() = default;
  // Reports every text some holder besides the bank still has.
  ~RStringBankT()
  {
    LogMessage("RStringBank destruct");
    Base::ForEach(ReportLateRelease, 0);
    Base::Clear(true);
  }

  // Adds the text (the bank takes its reference) and returns its record.
  RString* AddText(const char* text)
  {
    RString item(text);
    Base::Add(item);
    return Base::Get(text);
  }
  void Remove(const char* text) { Base::Remove(text); }

private:
  static void ReportLateRelease(RString* item, Base*, int)
  {
    int count = item->GetRefCount();
    if (count > 1) LogMessage("Error: String %s late release (%d)", item->CStr(), count);
  }
};

using RStringBank = RStringBankT<RStringBankTraits>;
using RStringBankI = RStringBankT<RStringBankTraitsNoCase>;

// The two process-wide banks. Each is built by its first use, so it exists
// before any global that interns a text and is destroyed after it.
RStringBank& GetRStringBank();
RStringBankI& GetRStringBankI();

namespace RStringBankDetail
{
template <class Bank>
void Intern(RString& out, Bank& bank, const char* text)
{
  RString* item = bank.Get(text);
  if (bank.IsNull(item)) item = bank.AddText(text);
  out = *item;
}

// The bank and this string as the last holders: the text leaves the bank
// first, so that dropping this reference frees the block.
template <class Bank>
void Release(RString& text, Bank& bank)
{
  if (text.GetBlock()->RefCounter() == 2) bank.Remove(text.CStr());
  text.Free();
}
} // namespace RStringBankDetail

// One block pointer, like RString; the empty interned string is null.
template <class Bank, Bank& (*GetBank)()>
class RStringBankString
{
public:
  constexpr RStringBankString() = default;
  // Null and "" give the empty string and touch no bank.
  RStringBankString(const char* text)
  {
    if (text && *text) RStringBankDetail::Intern(_text, GetBank(), text);
  }
  RStringBankString(const RString& text)
  {
    if (!text.IsEmpty()) RStringBankDetail::Intern(_text, GetBank(), text.CStr());
  }
  RStringBankString(const RStringBankString& source) : _text(source._text) {}
  RStringBankString& operator=(const RStringBankString& source)
  {
    // Holding the new block first keeps the count from reading 2 when the
    // same text is assigned again.
    RString keep(source._text);
    Free();
    _text = keep;
    return *this;
  }
  ~RStringBankString() { Free(); }

  // The empty string never looks for its bank (it may be gone at exit).
  void Free()
  {
    if (_text.GetBlock()) RStringBankDetail::Release(_text, GetBank());
  }

  const char* CStr() const { return _text.CStr(); }
  int GetLength() const { return _text.GetLength(); }
  bool IsEmpty() const { return _text.IsEmpty(); }
  int GetRefCount() const { return _text.GetRefCount(); }
  // A plain RString sharing the block.
  operator const RString&() const { return _text; }
  // Equal texts share one block.
  bool operator==(const RStringBankString& other) const { return _text.GetBlock() == other._text.GetBlock(); }

private:
  RString _text;
};

class RStringB : public RStringBankString<RStringBank, GetRStringBank>
{
public:
  using RStringBankString::RStringBankString;
};

class RStringBI : public RStringBankString<RStringBankI, GetRStringBankI>
{
public:
  using RStringBankString::RStringBankString;
};

static_assert(sizeof(RStringB) == sizeof(void*) && sizeof(RStringBI) == sizeof(void*), "one block pointer");

// The shared empty interned strings, usable from load.
extern constinit const RStringB& EmptyRStringB;
extern constinit const RStringBI& EmptyRStringBI;
// Start-up: the release of each shared empty string joins the exit list now.
void InitEmptyRStringB();
void InitEmptyRStringBI();

namespace RStringBankDetail
{
// The zero-terminated text in the array's storage; never reads past it.
template <class Allocator>
const char* ArrayText(const AutoArray<char, Allocator>& array, int& length)
{
  const char* data = array.Data();
  length = data ? int(strnlen(data, size_t(array.MaxSize()))) : 0;
  return data;
}
} // namespace RStringBankDetail

template <class Allocator>
RString ToRString(const AutoArray<char, Allocator>& array)
{
  int length;
  const char* text = RStringBankDetail::ArrayText(array, length);
  return text ? RString(text, length) : RString();
}

template <class Allocator>
RStringB ToRStringB(const AutoArray<char, Allocator>& array)
{
  int length;
  const char* text = RStringBankDetail::ArrayText(array, length);
  if (!text) return RStringB();
  if (length < array.MaxSize()) return RStringB(text);
  return RStringB(RString(text, length));
}
