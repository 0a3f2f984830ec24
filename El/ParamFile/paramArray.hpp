#pragma once
// Arrays: a member holding an ordered list of counted elements. An element is
// a scalar of one of the raw value kinds or a nested list, so a nested array
// is just another element and an element handed out stays alive while its
// holder keeps it.

#include "El/ParamFile/paramValue.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Containers/smartPtr.hpp"
#include "Es/Memory/refCount.hpp"

class IParamArrayValue : public RefCount
{
public:
  virtual RStringB GetValue() const = 0;
  virtual RStringB GetValueRaw() const = 0;
  virtual float GetFloat() const = 0;
  virtual int32_t GetInt() const = 0;
  virtual void SetValue(int32_t value) = 0;
  virtual void SetValue(float value) = 0;
  virtual void SetValue(const RStringB& value) = 0;
  virtual void SetFile(ParamFile* file) = 0;
  virtual bool IsTextValue() const = 0;
  virtual bool IsFloatValue() const = 0;
  virtual bool IsIntValue() const = 0;
  virtual bool IsArrayValue() const = 0;
  virtual bool IsExpression() const = 0;
  virtual int GetOwnSize() const = 0;
  virtual void Save(QOStream& out, int indent, const char* eol) const = 0;
  // Saving writes the element type byte first; loading reads what follows it.
  virtual void SerializeBin(SerializeBinStream& f) = 0;
  // Null for a scalar.
  virtual IParamArrayValue* GetItem(int index) const = 0;
  virtual int GetItemCount() const = 0;
  virtual void CalculateCheckValue(ParamCheckValueAccumulator& sum) const = 0;
  virtual void AddValue(const RStringB& value) = 0;
  virtual void AddValue(int32_t value) = 0;
  virtual void AddValue(float value) = 0;
  virtual ParamArrayValueArray* AddNestedArray() = 0;

  RString ToString() const { return GetValue(); }
};

// A scalar element.
template <class T>
class ParamArrayValueSpec : public IParamArrayValue
{
public:
  ParamArrayValueSpec() = default;
  explicit ParamArrayValueSpec(const T& value) : _value(value) {}

  RStringB GetValue() const override { return _value.GetValue(); }
  RStringB GetValueRaw() const override { return _value.GetValueRaw(); }
  float GetFloat() const override { return _value.GetFloat(); }
  int32_t GetInt() const override { return _value.GetInt(); }
  void SetValue(int32_t value) override { _value.SetValue(value); }
  void SetValue(float value) override { _value.SetValue(value); }
  void SetValue(const RStringB& value) override { _value.SetValue(value); }
  void SetFile(ParamFile* file) override { _value.SetFile(file); }
  bool IsTextValue() const override { return T::IsText; }
  bool IsFloatValue() const override { return T::IsFloat; }
  bool IsIntValue() const override { return T::IsInt; }
  bool IsArrayValue() const override { return false; }
  bool IsExpression() const override { return T::IsExpression; }
  int GetOwnSize() const override { return int(sizeof(*this)); }
  void Save(QOStream& out, int, const char*) const override { _value.Save(out); }
  void SerializeBin(SerializeBinStream& f) override;
  IParamArrayValue* GetItem(int) const override { return nullptr; }
  int GetItemCount() const override;
  void CalculateCheckValue(ParamCheckValueAccumulator& sum) const override { _value.CalculateCheckValue(sum); }
  void AddValue(const RStringB& value) override;
  void AddValue(int32_t value) override;
  void AddValue(float value) override;
  ParamArrayValueArray* AddNestedArray() override;

  const T& GetRawValue() const { return _value; }
  T& GetRawValue() { return _value; }

private:
  T _value;
};

extern template class ParamArrayValueSpec<ParamRawValue>;
extern template class ParamArrayValueSpec<ParamRawValueFloat>;
extern template class ParamArrayValueSpec<ParamRawValueInt>;
extern template class ParamArrayValueSpec<ParamRawValueExpression>;

// The element list shared by array members and nested arrays.
class ParamRawArray
{
public:
  int Size() const { return _values.Size(); }
  // The element, or for an index outside the list the shared empty element.
  IParamArrayValue& GetElement(int index) const;
  // Takes a reference to the element.
  void AddElement(IParamArrayValue* value);
  // Releases the spare storage of a finished list.
  void CompactElements() { _values.Compact(); }

protected:
  // Writes "{...}": on one line when every element is a number or a text
  // that reads completely as one, else one element per line.
  void SaveRawArray(QOStream& out, int indent, const char* eol) const;
  void SetFileAll(ParamFile* file);
  void CalculateCheckValueAll(ParamCheckValueAccumulator& sum) const;
  int ElementsSize() const;

  AutoArray<RefPtr<IParamArrayValue>> _values;
};

class ParamArrayValueArray final : public IParamArrayValue, public ParamRawArray
{
public:
  RStringB GetValue() const override { return RStringB(); }
  RStringB GetValueRaw() const override { return RStringB(); }
  float GetFloat() const override { return 0; }
  int32_t GetInt() const override { return 0; }
  void SetValue(int32_t) override {}
  void SetValue(float) override {}
  void SetValue(const RStringB&) override {}
  void SetFile(ParamFile* file) override { SetFileAll(file); }
  bool IsTextValue() const override { return false; }
  bool IsFloatValue() const override { return false; }
  bool IsIntValue() const override { return false; }
  bool IsArrayValue() const override { return true; }
  bool IsExpression() const override { return false; }
  int GetOwnSize() const override { return int(sizeof(*this)); }
  void Save(QOStream& out, int indent, const char* eol) const override { SaveRawArray(out, indent + 1, eol); }
  void SerializeBin(SerializeBinStream& f) override;
  IParamArrayValue* GetItem(int index) const override { return &GetElement(index); }
  int GetItemCount() const override { return Size(); }
  void CalculateCheckValue(ParamCheckValueAccumulator& sum) const override { CalculateCheckValueAll(sum); }
  void AddValue(const RStringB& value) override;
  void AddValue(int32_t value) override;
  void AddValue(float value) override;
  ParamArrayValueArray* AddNestedArray() override;
};

// An array member.
class ParamArray final : public ParamEntry, public ParamRawArray
{
public:
  explicit ParamArray(const RStringB& name) : ParamEntry(name) {}

  bool IsArray() const override { return true; }
  int GetOwnSize() const override { return int(sizeof(*this)); }
  int GetContentSize() const override { return ElementsSize(); }
  void SetAccessMode(int mode) override { _access = mode; }
  int GetAccessMode() const override { return _access; }
  int Size() const override { return ParamRawArray::Size(); }
  IParamArrayValue& operator[](int index) const override;
  // Refused when the array's own mode is add-only or read-only.
  void AddValue(const RStringB& value) override;
  void AddValue(int32_t value) override;
  void AddValue(float value) override;
  ParamArrayValueArray* AddNestedArray() override;
  using ParamEntry::SetValue;
  // Fills the list with empty texts up to index; a new element made from an
  // integer is a float element.
  void SetValue(int index, int32_t value) override;
  void SetValue(int index, float value) override;
  void SetValue(int index, const RStringB& value) override;
  void DeleteValue(int index) override;
  void Clear() override { _values.Clear(); }
  void SetFile(ParamFile* file) override { SetFileAll(file); }
  void Compact() override { _values.Compact(); }
  void ReserveArrayElements(int n) override { _values.ReserveAtLeast(n); }
  void Save(QOStream& out, int indent, const char* eol) const override;
  void SerializeBin(SerializeBinStream& f) override;
  void CalculateCheckValue(ParamCheckValueAccumulator& sum) const override { CalculateCheckValueAll(sum); }

private:
  bool CanAdd() const;
  // Appends empty texts while the list is shorter than index; false for a
  // negative index or when memory runs out.
  bool FillTo(int index);

  int32_t _access = -1;
};

namespace ParamArrayDetail
{
// The element the default operator[] of an entry gives. Empty, and never
// changed by a caller: its setters do nothing.
IParamArrayValue& DefaultEmptyValue();
// The element that access outside an array gives (same kind).
IParamArrayValue& OutOfRangeValue();
// "Value not an array." for list operations on a scalar element.
void ReportValueNotArray();
} // namespace ParamArrayDetail
