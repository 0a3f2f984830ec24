/*
 * Converts config values between text, float and int32 and writes them back as config text. The
 * readers try plain numbers first; a text that is no number goes to the evaluator of the file the
 * value points at, and gives 0 when there is none. The raw value types build their getters,
 * setters, saving and check-value bytes on the same few helpers, so a change to rounding,
 * saturation or quoting here reaches values and array elements alike. Texts and expressions hold
 * only a plain pointer to their file, so SetFile must come before a read that needs evaluation.
 */
#include "El/ParamFile/paramValue.hpp"

#include "El/ParamFile/paramEvaluator.hpp"
#include "El/ParamFile/paramFile.hpp"
#include "El/QStream/qstream.hpp"
#include "Es/Framework/appFrame.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}
// The C locale's white space, as strtol and strtod skip it.
bool IsSpace(char c)
{
  return c == ' ' || (c >= '\t' && c <= '\r');
}
// Gives -1 for the terminating zero too, so a digit loop stops at the end of the text by itself.
int HexDigit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// strtol base 10 over the whole text, saturating at the int32 limits as the
// 32-bit build's strtol does.
int32_t ScanDecimalInt(const char* text, bool& ok)
{
  const char* p = text;
  while (IsSpace(*p)) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!IsDigit(*p))
  {
    ok = false;
    return 0;
  }
  int64_t value = 0;
  // The negative limit is one larger, so "-2147483648" is read exactly.
  const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : INT32_MAX;
  for (; IsDigit(*p); p++)
  {
    value = value * 10 + (*p - '0');
    // Clamping at each digit keeps the next value * 10 far inside int64 however long the text is:
    // "99999999999" ends as 2147483647.
    if (value > limit) value = limit;
  }
  // Anything after the digits makes the read fail, even a trailing space, although leading white
  // space is accepted.
  ok = *p == 0;
  if (!ok) return 0;
  return int32_t(negative ? -value : value);
}

// strtod over the whole text, narrowed to float.
float ScanDecimalFloat(const char* text, bool& ok)
{
  double value;
  int n = ParamValueDetail::ScanDecimalPrefix(text, value);
  ok = n > 0 && text[n] == 0;
  return ok ? ParamValueDetail::NarrowToFloat(value) : 0;
}

RStringB FormatShared(const char* format, double value)
{
  // The values passed in are widened floats, so even "%f" of the largest one needs fewer than 50
  // characters.
  char buffer[256];
  FormatFixed(buffer, format, value);
  return RStringB(buffer);
}

RStringB FormatShared(int32_t value)
{
  char buffer[256];
  FormatFixed(buffer, "%d", int(value));
  return RStringB(buffer);
}

// The text a string or expression takes from a float: "%f", or "0" for a
// value that prints as no number.
RStringB FloatText(float value)
{
  char buffer[256];
  FormatFixed(buffer, "%f", double(value));
  // "inf" or "nan" stored as text could not be read back, since the number readers demand a digit.
  if (!std::isfinite(value))
  {
    ReportFailure("Setting invalid value %s", buffer);
    return RStringB("0");
  }
  return RStringB(buffer);
}

Evaluator* EvaluatorOf(ParamFile* file)
{
  return file ? file->GetEvaluator() : nullptr;
}

// Float is tried before int, so the int reader matters only for hexadecimal: "0x10" stops the
// decimal reader at the "x", then ScanHex gives 16.
float StringToFloat(const RStringB& text, ParamFile* file)
{
  bool ok;
  float f = ScanFloat(text.CStr(), ok);
  if (ok) return f;
  int32_t i = ScanInt(text.CStr(), ok);
  if (ok) return float(i);
  if (file)
  {
    Evaluator* evaluator = EvaluatorOf(file);
    return evaluator ? evaluator->EvaluateFloat(text.CStr()) : 0;
  }
  ReportWarning("Cannot evaluate '%s' - no file", text.CStr());
  return 0;
}

// Int is tried before float, so a large whole number stays exact: "16777217" has no exact float.
// "2.5" fails as an int and is rounded to 2 with a log line.
int32_t StringToInt(const RStringB& text, ParamFile* file)
{
  bool ok;
  int32_t i = ScanInt(text.CStr(), ok);
  if (ok) return i;
  float f = ScanFloat(text.CStr(), ok);
  if (ok)
  {
    LogMessage("Warning: rounding float value %g", double(f));
    return ParamValueDetail::RoundToInt(f);
  }
  if (file)
  {
    Evaluator* evaluator = EvaluatorOf(file);
    return evaluator ? ParamValueDetail::RoundToInt(evaluator->EvaluateFloat(text.CStr())) : 0;
  }
  ReportWarning("Cannot evaluate '%s' - no file", text.CStr());
  return 0;
}

void AddTextBytes(ParamCheckValueAccumulator& sum, const RStringB& text)
{
  if (text.GetLength() > 0) sum.Add(text.CStr(), text.GetLength());
}

// The 4 bytes in memory order (little-endian on every target).
template <class T>
void AddValueBytes(ParamCheckValueAccumulator& sum, T value)
{
  static_assert(sizeof(T) == 4);
  unsigned char bytes[4];
  memcpy(bytes, &value, 4);
  sum.Add(bytes, 4);
}
} // namespace

int32_t ScanHex(const char* text, bool& ok)
{
  ok = false;
  // The tests stop at the first mismatch, so a short or empty text is never read past its
  // terminator. At least one digit must follow the prefix.
  if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || HexDigit(text[2]) < 0) return 0;
  uint32_t value = 0;
  const char* p = text + 2;
  for (int digit; (digit = HexDigit(*p)) >= 0; p++) value = value * 16 + uint32_t(digit);
  if (*p != 0) return 0;
  ok = true;
  // Unsigned arithmetic makes the wrap well defined: "0xFFFFFFFF" gives -1.
  return int32_t(value);
}

int32_t ScanInt(const char* text, bool& ok)
{
  ok = false;
  if (!*text) return 0;
  int32_t value = ScanDecimalInt(text, ok);
  if (ok) return value;
  // Decimal failed, so only the hexadecimal form is left; a leading zero alone does not mean
  // octal, and "010" is ten.
  return ScanHex(text, ok);
}

float ScanDecibel(const char* text, bool& ok)
{
  ok = false;
  if (text[0] != 'd' || text[1] != 'b') return 0;
  ok = true;
  double x = 0;
  int n = ParamValueDetail::ScanDecimalPrefix(text + 2, x);
  // A bare "db" counts as 0 dB and gives 1.
  if (n == 0) x = 0;
  if (text[2 + n] != 0) LogMessage("invalid db value %s", text);
  // x times the double nearest to the float 0.05, stored as a float.
  float exponent = ParamValueDetail::NarrowToFloat(double(ParamValueDetail::NarrowToFloat(x)) * 0.05000000074505806);
  // For "db20" the exponent is 20 * 0.05, which narrows to exactly 1, and the result is 10.
  return ParamValueDetail::NarrowToFloat(pow(10.0, double(exponent)));
}

float ScanFloat(const char* text, bool& ok)
{
  ok = false;
  if (!*text) return 0;
  float value = ScanDecimalFloat(text, ok);
  if (ok) return value;
  return ScanDecibel(text, ok);
}

namespace ParamValueDetail
{
int ScanDecimalPrefix(const char* text, double& value)
{
  value = 0;
  const char* p = text;
  while (IsSpace(*p)) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // from_chars accepts neither white space nor a plus sign, so both are passed by hand and it
  // starts at the first digit or point.
  const char* number = p;
  int intDigits = 0, fracDigits = 0;
  // Position of the first non-zero digit relative to the point, for telling
  // an overflow from an underflow.
  int leadingIntZeros = 0, leadingFracZeros = 0;
  bool nonZero = false;
  for (; IsDigit(*p); p++, intDigits++)
  {
    if (*p != '0') nonZero = true;
    else if (!nonZero) leadingIntZeros++;
  }
  bool intNonZero = nonZero;
  if (*p == '.')
  {
    p++;
    for (; IsDigit(*p); p++, fracDigits++)
    {
      if (*p != '0') nonZero = true;
      else if (!nonZero) leadingFracZeros++;
    }
  }
  // A digit is required on one side of the point, which also keeps "inf" and "nan" from reaching
  // from_chars.
  if (intDigits + fracDigits == 0) return 0;
  int64_t exponent = 0;
  if (*p == 'e' || *p == 'E')
  {
    // The exponent counts only when a digit follows: "2e" reads as 2 and leaves the "e" unread.
    const char* q = p + 1;
    bool expNegative = false;
    if (*q == '+' || *q == '-') expNegative = *q++ == '-';
    if (IsDigit(*q))
    {
      // Growth stops at six digits, so a long exponent cannot overflow.
      for (; IsDigit(*q); q++)
        if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
      if (expNegative) exponent = -exponent;
      p = q;
    }
  }
  double result = 0;
  auto [end, error] = std::from_chars(number, p, result, std::chars_format::general);
  if (error == std::errc::result_out_of_range)
  {
    // from_chars gives one error for both too large and too small, so the decimal order of the
    // first non-zero digit decides. "1e400" has order 1 - 0 - 1 + 400 = 400 and becomes infinity;
    // "0.001e-400" has -400 - 2 - 1 = -403 and becomes 0.
    int64_t order = intNonZero ? intDigits - leadingIntZeros - 1 + exponent : exponent - leadingFracZeros - 1;
    result = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  else if (error != std::errc() || end != p)
  {
    return 0;
  }
  value = negative ? -result : result;
  // The count includes the white space and the sign, so callers can index the text with it
  // directly.
  return int(p - text);
}

int32_t RoundToInt(float value)
{
  if (std::isnan(value)) return 0;
  double x = value;
  double floor = std::floor(x);
  double fraction = x - floor;
  double rounded = floor;
  // An exact half moves up only from an odd floor: 2.5 stays 2, 3.5 becomes 4, and -2.5 has floor
  // -3 and becomes -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0)) rounded = floor + 1;
  // The limits are tested before the cast, which would be undefined outside int32; infinities end
  // here as well.
  if (rounded >= 2147483647.0) return INT32_MAX;
  if (rounded <= -2147483648.0) return INT32_MIN;
  return int32_t(rounded);
}

float NarrowToFloat(double value)
{
  // At or beyond the midpoint between the largest float and 2^128 the IEEE
  // result is infinity.
  constexpr double overflow = 0x1.ffffffp+127;
  if (value >= overflow) return std::numeric_limits<float>::infinity();
  if (value <= -overflow) return -std::numeric_limits<float>::infinity();
  return float(value);
}

RStringB Localize(const RStringB& text)
{
  // Only the "$" is dropped for the lookup, so "$STR_X" is looked up as "STR_X".
  if (strncmp(text.CStr(), "$STR", 4) != 0) return text;
  return RStringB(CurrentLocalizeStringFunctions->Localize(text.CStr() + 1));
}

void SaveQuoted(QOStream& out, const char* text)
{
  out.Put('"');
  for (const char* p = text; *p; p++)
  {
    switch (*p)
    {
    case '"': out << "\"\""; break;
    case '\r': break;
    // The line feed closes the quotes, writes a literal \n and opens them again: a, line feed, b
    // is saved as "a" \n "b".
    case '\n': out << "\" \\n \""; break;
    default: out.Put(*p); break;
    }
  }
  out.Put('"');
}

void SaveIndent(QOStream& out, int indent)
{
  for (int i = 0; i < indent; i++) out.Put('\t');
}
} // namespace ParamValueDetail

// --- String -------------------------------------------------------------------

RStringB ParamRawValue::GetValue() const { return ParamValueDetail::Localize(_text); }
float ParamRawValue::GetFloat() const { return StringToFloat(_text, _file); }
int32_t ParamRawValue::GetInt() const { return StringToInt(_text, _file); }
void ParamRawValue::SetValue(int32_t value) { _text = FormatShared(value); }
// The text keeps six decimals, so 2.5 is stored as "2.500000".
void ParamRawValue::SetValue(float value) { _text = FloatText(value); }
// Saves the stored text, not the localised one, so a "$STR" key survives saving.
void ParamRawValue::Save(QOStream& out) const { ParamValueDetail::SaveQuoted(out, _text.CStr()); }
void ParamRawValue::CalculateCheckValue(ParamCheckValueAccumulator& sum) const { AddTextBytes(sum, _text); }

// --- Float --------------------------------------------------------------------

RStringB ParamRawValueFloat::GetValue() const { return FormatShared("%g", double(_value)); }

// The old number stays; a text is never parsed into a float value.
void ParamRawValueFloat::SetValue(const RStringB& value)
{
  LogMessage("Float value set as string %s", value.CStr());
  ParamFileDetail::ReportFault(__LINE__, "Float value set as string");
}

void ParamRawValueFloat::Save(QOStream& out) const
{
  char buffer[256];
  // Saving keeps more digits than GetValue: 16777216 is saved in full, while "%g" shows
  // 1.67772e+07.
  FormatFixed(buffer, "%.8g", double(_value));
  out << buffer;
}

void ParamRawValueFloat::CalculateCheckValue(ParamCheckValueAccumulator& sum) const { AddValueBytes(sum, _value); }

// --- Int ----------------------------------------------------------------------

RStringB ParamRawValueInt::GetValue() const { return FormatShared(_value); }

void ParamRawValueInt::SetValue(const RStringB& value)
{
  ReportWarning("Int value set as string %s", value.CStr());
  ParamFileDetail::ReportFault(__LINE__, "Int set as string");
}

void ParamRawValueInt::Save(QOStream& out) const
{
  char buffer[256];
  FormatFixed(buffer, "%d", int(_value));
  out << buffer;
}

void ParamRawValueInt::CalculateCheckValue(ParamCheckValueAccumulator& sum) const { AddValueBytes(sum, _value); }

// --- Expression ---------------------------------------------------------------

RStringB ParamRawValueExpression::GetValue() const
{
  Evaluator* evaluator = EvaluatorOf(_file);
  if (!evaluator) return RStringB();
  evaluator->BeginContext();
  // The result is held in its own string while the context is closed, so EndContext must stay
  // after the evaluation.
  RString result = evaluator->EvaluateString(_text.CStr());
  evaluator->EndContext();
  return RStringB(result);
}

float ParamRawValueExpression::GetFloat() const
{
  Evaluator* evaluator = EvaluatorOf(_file);
  return evaluator ? evaluator->EvaluateFloat(_text.CStr()) : 0;
}

// Replaces the source text but not the kind: after setting 5 the value is still an expression and
// is saved as @"5".
void ParamRawValueExpression::SetValue(int32_t value) { _text = FormatShared(value); }
void ParamRawValueExpression::SetValue(float value) { _text = FloatText(value); }

void ParamRawValueExpression::Save(QOStream& out) const
{
  out.Put('@');
  ParamValueDetail::SaveQuoted(out, _text.CStr());
}

void ParamRawValueExpression::CalculateCheckValue(ParamCheckValueAccumulator& sum) const { AddTextBytes(sum, _text); }

// --- Value entries ------------------------------------------------------------

template <class T>
void ParamValueSpec<T>::Save(QOStream& out, int indent, const char* eol) const
{
  ParamValueDetail::SaveIndent(out, indent);
  out << GetName().CStr();
  out.Put('=');
  _value.Save(out);
  out.Put(';');
  out << eol;
}

// Save is defined only in this source file, so a further raw value type needs its instantiation
// here and the matching extern line in the header.
template class ParamValueSpec<ParamRawValue>;
template class ParamValueSpec<ParamRawValueFloat>;
template class ParamValueSpec<ParamRawValueInt>;
template class ParamValueSpec<ParamRawValueExpression>;
