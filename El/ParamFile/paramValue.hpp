#pragma once
// Scalar values: the four raw value types that values and array elements
// share, their conversions, and the value entries built on them.

#include "El/ParamFile/paramEntry.hpp"

#include <cstdint>

// The number readers. Every build reads the same texts: decimal numbers only
// (no "nan", "inf" or hexadecimal floats; hexadecimal integers through
// ScanHex). Each sets ok and returns 0 on failure.
int32_t ScanInt(const char* text, bool& ok);
// "0x"/"0X" and hexadecimal digits up to the end, wrapping in 32 bits.
int32_t ScanHex(const char* text, bool& ok);
float ScanFloat(const char* text, bool& ok);
// "db" and a number x: 10^(x/20). Counts as a number even when the rest is
// no number.
float ScanDecibel(const char* text, bool& ok);

namespace ParamValueDetail
{
// Reads a decimal number at the start of the text as strtod does (leading
// white space, sign, digits, point, exponent); the characters read, 0 when
// the text does not begin with a number.
int ScanDecimalPrefix(const char* text, double& value);
// Halves to even; NaN gives 0, values beyond int32 its nearest limit.
int32_t RoundToInt(float value);
// IEEE narrowing without the undefined cast of values beyond float.
float NarrowToFloat(double value);
// The text of a string value: "$STR..." localised, any other text as stored.
RStringB Localize(const RStringB& text);
// A text value as written: quoted, quotes doubled, CR dropped, LF as a
// "\n" continuation.
void SaveQuoted(QOStream& out, const char* text);
void SaveIndent(QOStream& out, int indent);
} // namespace ParamValueDetail

// String value: text, and the file whose evaluator serves it.
struct ParamRawValue
{
  static constexpr int SubType = 0;
  static constexpr bool IsText = true, IsFloat = false, IsInt = false, IsExpression = false;

  RStringB GetValue() const;
  RStringB GetValueRaw() const { return _text; }
  float GetFloat() const;
  int32_t GetInt() const;
  void SetValue(int32_t value);
  void SetValue(float value);
  void SetValue(const RStringB& value) { _text = value; }
  void SetFile(ParamFile* file) { _file = file; }
  void Save(QOStream& out) const;
  void CalculateCheckValue(ParamCheckValueAccumulator& sum) const;

  RStringB _text;
  ParamFile* _file = nullptr;
};

struct ParamRawValueFloat
{
  static constexpr int SubType = 1;
  static constexpr bool IsText = false, IsFloat = true, IsInt = false, IsExpression = false;

  RStringB GetValue() const;
  RStringB GetValueRaw() const { return GetValue(); }
  float GetFloat() const { return _value; }
  int32_t GetInt() const { return ParamValueDetail::RoundToInt(_value); }
  void SetValue(int32_t value) { _value = float(value); }
  void SetValue(float value) { _value = value; }
  void SetValue(const RStringB& value);
  void SetFile(ParamFile*) {}
  void Save(QOStream& out) const;
  void CalculateCheckValue(ParamCheckValueAccumulator& sum) const;

  float _value = 0;
};

struct ParamRawValueInt
{
  static constexpr int SubType = 2;
  static constexpr bool IsText = false, IsFloat = false, IsInt = true, IsExpression = false;

  RStringB GetValue() const;
  RStringB GetValueRaw() const { return GetValue(); }
  float GetFloat() const { return float(_value); }
  int32_t GetInt() const { return _value; }
  void SetValue(int32_t value) { _value = value; }
  void SetValue(float value) { _value = ParamValueDetail::RoundToInt(value); }
  void SetValue(const RStringB& value);
  void SetFile(ParamFile*) {}
  void Save(QOStream& out) const;
  void CalculateCheckValue(ParamCheckValueAccumulator& sum) const;

  int32_t _value = 0;
};

// Expression: its source, evaluated on every request by the file's evaluator.
struct ParamRawValueExpression
{
  static constexpr int SubType = 4;
  static constexpr bool IsText = true, IsFloat = false, IsInt = false, IsExpression = true;

  RStringB GetValue() const;
  RStringB GetValueRaw() const { return _text; }
  float GetFloat() const;
  int32_t GetInt() const { return ParamValueDetail::RoundToInt(GetFloat()); }
  void SetValue(int32_t value);
  void SetValue(float value);
  void SetValue(const RStringB& value) { _text = value; }
  void SetFile(ParamFile* file) { _file = file; }
  void Save(QOStream& out) const;
  void CalculateCheckValue(ParamCheckValueAccumulator& sum) const;

  RStringB _text;
  ParamFile* _file = nullptr;
};

// A value member: the entry name and one raw value.
template <class T>
class ParamValueSpec final : public ParamEntry
{
public:
  explicit ParamValueSpec(const RStringB& name) : ParamEntry(name) {}
  ParamValueSpec(const RStringB& name, const T& value) : ParamEntry(name), _value(value) {}

  bool IsTextValue() const override { return T::IsText; }
  bool IsFloatValue() const override { return T::IsFloat; }
  bool IsIntValue() const override { return T::IsInt; }
  bool IsExpression() const override { return T::IsExpression; }
  int GetOwnSize() const override { return int(sizeof(*this)); }
  // Same name and value; a clone knows no file.
  ParamEntry* CloneValue() const override
  {
    auto* clone = new ParamValueSpec(GetName(), _value);
    clone->_value.SetFile(nullptr);
    return clone;
  }
  RStringB ToSharedString() const override { return _value.GetValue(); }
  RString ToString() const override { return _value.GetValue(); }
  float ToFloat() const override { return _value.GetFloat(); }
  int32_t ToInt() const override { return _value.GetInt(); }
  bool ToBool() const override { return _value.GetInt() != 0; }
  int32_t GetInt() const override { return _value.GetInt(); }
  RStringB GetValueRaw() const override { return _value.GetValueRaw(); }
  RStringB GetValue() const override { return _value.GetValue(); }
  using ParamEntry::SetValue;
  void SetValue(int32_t value) override { _value.SetValue(value); }
  void SetValue(float value) override { _value.SetValue(value); }
  void SetValue(const RStringB& value) override { _value.SetValue(value); }
  void SetFile(ParamFile* file) override { _value.SetFile(file); }
  void Save(QOStream& out, int indent, const char* eol) const override;
  // Saving writes the subtype byte first; loading reads what follows it.
  void SerializeBin(SerializeBinStream& f) override;
  void CalculateCheckValue(ParamCheckValueAccumulator& sum) const override { _value.CalculateCheckValue(sum); }

  const T& GetRawValue() const { return _value; }
  T& GetRawValue() { return _value; }

private:
  T _value;
};

extern template class ParamValueSpec<ParamRawValue>;
extern template class ParamValueSpec<ParamRawValueFloat>;
extern template class ParamValueSpec<ParamRawValueInt>;
extern template class ParamValueSpec<ParamRawValueExpression>;
