/*
 * Builds, changes and writes out ordered lists of counted elements, both for array members and for
 * arrays nested inside them. The two share ParamRawArray, which holds the list and does the bounds
 * check, the saving and the check sums; the appending methods wrap a value in a scalar element and
 * hand it to AddElement. Reading outside a list yields a shared empty element instead of null, so
 * the result can be used without a test. Array members check their access mode before appending,
 * and indexed writes first pad the list with empty texts.
 */
#include "El/ParamFile/paramArray.hpp"

#include "El/QStream/qstream.hpp"
#include "Es/Framework/appFrame.hpp"

namespace
{
using StringElement = ParamArrayValueSpec<ParamRawValue>;
using FloatElement = ParamArrayValueSpec<ParamRawValueFloat>;
using IntElement = ParamArrayValueSpec<ParamRawValueInt>;

StringElement* NewString(const RStringB& text)
{
  ParamRawValue value;
  value._text = text;
  return new StringElement(value);
}

FloatElement* NewFloat(float number)
{
  ParamRawValueFloat value;
  value._value = number;
  return new FloatElement(value);
}

IntElement* NewInt(int32_t number)
{
  ParamRawValueInt value;
  value._value = number;
  return new IntElement(value);
}

// A shared empty element must stay empty for every later caller, so writes
// to it go nowhere.
class EmptyElement final : public ParamArrayValueSpec<ParamRawValue>
{
public:
  void SetValue(int32_t) override {}
  void SetValue(float) override {}
  void SetValue(const RStringB&) override {}
  void SetFile(ParamFile*) override {}
};

// The list is written on one line when no element is a nested array or a
// text that does not read completely as a number.
bool IsSimpleList(const AutoArray<RefPtr<IParamArrayValue>>& values)
{
  for (int i = 0; i < values.Size(); i++)
  {
    const IParamArrayValue& value = *values[i];
    if (value.IsArrayValue()) return false;
    RStringB text = value.GetValue();
    // An empty text has its terminator at position 0, so without this line it would pass the check
    // below as a complete number.
    if (text.IsEmpty()) return false;
    double number;
    int n = ParamValueDetail::ScanDecimalPrefix(text.CStr(), number);
    // The scan gives the number of characters it consumed: "12" stops at the terminator and
    // passes, while "12ab" stops at the 'a' and puts the list on several lines.
    if (text.CStr()[n] != 0) return false;
  }
  return true;
}
} // namespace

namespace ParamArrayDetail
{
IParamArrayValue& DefaultEmptyValue()
{
  // Held for the process: a caller's counted pointer can never free it.
  static RefPtr<IParamArrayValue> value(new EmptyElement);
  return *value;
}

IParamArrayValue& OutOfRangeValue()
{
  // A different object from the one DefaultEmptyValue gives, so the two cases differ by address.
  static RefPtr<IParamArrayValue> value(new EmptyElement);
  return *value;
}

void ReportValueNotArray() { ReportErrorLevel(3, "Value not an array."); }
} // namespace ParamArrayDetail

// --- Scalar elements ----------------------------------------------------------

template <class T>
int ParamArrayValueSpec<T>::GetItemCount() const
{
  ParamArrayDetail::ReportValueNotArray();
  return 0;
}

template <class T>
void ParamArrayValueSpec<T>::AddValue(const RStringB&)
{
  ParamArrayDetail::ReportValueNotArray();
}

template <class T>
void ParamArrayValueSpec<T>::AddValue(int32_t)
{
  ParamArrayDetail::ReportValueNotArray();
}

template <class T>
void ParamArrayValueSpec<T>::AddValue(float)
{
  ParamArrayDetail::ReportValueNotArray();
}

template <class T>
ParamArrayValueArray* ParamArrayValueSpec<T>::AddNestedArray()
{
  ParamArrayDetail::ReportValueNotArray();
  return nullptr;
}

// The header declares these instantiations extern, so the members defined above have to be
// generated here. SerializeBin is instantiated beside its own definition in paramBinary.cpp.
template class ParamArrayValueSpec<ParamRawValue>;
template class ParamArrayValueSpec<ParamRawValueFloat>;
template class ParamArrayValueSpec<ParamRawValueInt>;
template class ParamArrayValueSpec<ParamRawValueExpression>;

// --- Element lists ------------------------------------------------------------

IParamArrayValue& ParamRawArray::GetElement(int index) const
{
  if (index < 0 || index >= _values.Size()) return ParamArrayDetail::OutOfRangeValue();
  return *_values[index];
}

void ParamRawArray::AddElement(IParamArrayValue* value)
{
  // Counted before the append: if the list cannot grow, this is the last reference to a fresh
  // element and releases it on return.
  RefPtr<IParamArrayValue> held(value);
  _values.Add(held);
}

void ParamRawArray::SaveRawArray(QOStream& out, int indent, const char* eol) const
{
  int n = _values.Size();
  if (IsSimpleList(_values))
  {
    out.Put('{');
    for (int i = 0; i < n; i++)
    {
      if (i > 0) out.Put(',');
      _values[i]->Save(out, indent, eol);
    }
    out.Put('}');
    return;
  }
  out << eol;
  ParamValueDetail::SaveIndent(out, indent);
  out.Put('{');
  out << eol;
  for (int i = 0; i < n; i++)
  {
    ParamValueDetail::SaveIndent(out, indent + 1);
    // The indent is passed on unchanged because a nested array adds a level itself: in a list
    // saved at indent 0, a nested multi-line list gets its braces at level 1 and its elements at
    // level 2.
    _values[i]->Save(out, indent, eol);
    if (i < n - 1) out.Put(',');
    out << eol;
  }
  ParamValueDetail::SaveIndent(out, indent);
  out.Put('}');
}

void ParamRawArray::SetFileAll(ParamFile* file)
{
  // SetFile of a nested array comes back to this method with its own list, so the whole tree is
  // reached.
  for (int i = 0; i < _values.Size(); i++) _values[i]->SetFile(file);
}

void ParamRawArray::CalculateCheckValueAll(ParamCheckValueAccumulator& sum) const
{
  for (int i = 0; i < _values.Size(); i++) _values[i]->CalculateCheckValue(sum);
}

int ParamRawArray::ElementsSize() const
{
  // Capacity and not count: reserved but unused slots are memory held too.
  int size = _values.MaxSize() * int(sizeof(void*));
  for (int i = 0; i < _values.Size(); i++) size += _values[i]->GetOwnSize();
  return size;
}

// --- Nested arrays ------------------------------------------------------------

void ParamArrayValueArray::AddValue(const RStringB& value) { AddElement(NewString(value)); }
void ParamArrayValueArray::AddValue(int32_t value) { AddElement(NewInt(value)); }
void ParamArrayValueArray::AddValue(float value) { AddElement(NewFloat(value)); }

ParamArrayValueArray* ParamArrayValueArray::AddNestedArray()
{
  auto* nested = new ParamArrayValueArray;
  AddElement(nested);
  return nested;
}

// --- Array members ------------------------------------------------------------

IParamArrayValue& ParamArray::operator[](int index) const
{
  // A bad index is reported but still answered, since GetElement repeats the check and gives the
  // shared empty element. Index 5 on a list of 3 is reported as not having 6 entries, the size
  // that index would need.
  if (index < 0 || index >= _values.Size())
  {
    // index + 1 without overflow for the largest index.
    ReportErrorLevel(3, "Config: '%s' array does not have %d entries.", GetName().CStr(), int(unsigned(index) + 1u));
  }
  return GetElement(index);
}

bool ParamArray::CanAdd() const
{
  // Modes below 1, the initial -1 among them, allow appending. Mode 1 and anything higher refuse
  // it and differ here in the message alone.
  if (_access < 1) return true;
  if (_access == 1)
    ReportWarning("Attempt to modify add-only item %s", GetName().CStr());
  else
    ReportWarning("Attempt to modify read-only item %s", GetName().CStr());
  return false;
}

void ParamArray::AddValue(const RStringB& value)
{
  if (CanAdd()) AddElement(NewString(value));
}

void ParamArray::AddValue(int32_t value)
{
  if (CanAdd()) AddElement(NewInt(value));
}

void ParamArray::AddValue(float value)
{
  if (CanAdd()) AddElement(NewFloat(value));
}

ParamArrayValueArray* ParamArray::AddNestedArray()
{
  // A refused request gives null, so the caller has to test the result before adding to it.
  if (!CanAdd()) return nullptr;
  auto* nested = new ParamArrayValueArray;
  AddElement(nested);
  return nested;
}

bool ParamArray::FillTo(int index)
{
  if (index < 0) return false;
  // With 2 elements and index 5, three empty texts bring the size to 5, and the caller then
  // appends its value at position 5.
  while (_values.Size() < index)
  {
    int before = _values.Size();
    AddElement(NewString(RStringB()));
    // A failed append leaves the size as it was; without this test the loop would not end.
    if (_values.Size() == before) return false; // out of memory
  }
  return true;
}

// The conversion comes first, so an existing element also receives the value through its float
// setter.
void ParamArray::SetValue(int index, int32_t value) { SetValue(index, float(value)); }

void ParamArray::SetValue(int index, float value)
{
  if (!FillTo(index)) return;
  // After FillTo the size is at least index: either the element exists, or index equals the size
  // and the append lands exactly there.
  if (index < _values.Size())
    _values[index]->SetValue(value);
  else
    AddElement(NewFloat(value));
}

void ParamArray::SetValue(int index, const RStringB& value)
{
  if (!FillTo(index)) return;
  if (index < _values.Size())
    _values[index]->SetValue(value);
  else
    AddElement(NewString(value));
}

void ParamArray::DeleteValue(int index)
{
  // A negative index is reported by the list; one past the end is ignored.
  if (index < _values.Size()) _values.Delete(index);
}

void ParamArray::Save(QOStream& out, int indent, const char* eol) const
{
  ParamValueDetail::SaveIndent(out, indent);
  out << GetName().CStr();
  out << "[]=";
  SaveRawArray(out, indent, eol);
  out.Put(';');
  out << eol;
}
