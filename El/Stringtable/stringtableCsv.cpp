#include "El/Stringtable/stringtableCsv.hpp"

#include "El/QStream/qstream.hpp"
#include "El/Stringtable/stringtable.hpp"
#include "Es/Containers/mapStringToClass.hpp"
#include "Es/Framework/appFrame.hpp"

namespace
{
bool SameNoCase(const char* a, const char* b)
{
  return MapDetail::CompareNoCase(a, b) == 0;
}

// One field: at most MaxLength characters are kept, the rest is dropped.
class CsvField
{
public:
  static constexpr int MaxLength = 4095;

  void Clear()
  {
    _length = 0;
    _text[0] = 0;
  }
  void Append(int c)
  {
    if (_length >= MaxLength) return;
    _text[_length++] = char(c);
    _text[_length] = 0;
  }
  const char* CStr() const { return _text; }
  bool IsEmpty() const { return _length == 0; }

private:
  char _text[MaxLength + 1] = {};
  int _length = 0;
};

class CsvReader
{
public:
  // How a field ended: at a comma (consumed), at a line end (left for the
  // row), or at the end of the text.
  enum End
  {
    Comma,
    Row,
    Text
  };

  explicit CsvReader(QIStream& in) : _in(in) {}

  int FieldsRead() const { return _fields; }

  bool AtEnd()
  {
    int c = Get();
    if (c < 0) return true;
    Unget(c);
    return false;
  }

  End ReadField(CsvField& field)
  {
    _fields++;
    field.Clear();
    int c = Get();
    while (c == ' ' || c == '\t' || c == '\v' || c == '\f') c = Get();
    if (c == '"')
    {
      for (;;)
      {
        c = Get();
        if (c < 0) return Text;
        if (c == '"')
        {
          c = Get();
          if (c != '"') break;
        }
        field.Append(c);
      }
      // Whatever follows the closing quote up to the field's end is dropped.
      while (c >= 0 && c != ',' && c != '\r' && c != '\n') c = Get();
    }
    else
    {
      for (; c >= 0 && c != ',' && c != '\r' && c != '\n'; c = Get()) field.Append(c);
    }
    if (c < 0) return Text;
    if (c == ',') return Comma;
    Unget(c);
    return Row;
  }

  // CR LF, LF or a lone CR ends a line.
  void SkipLine()
  {
    for (;;)
    {
      int c = Get();
      if (c < 0 || c == '\n') return;
      if (c == '\r')
      {
        EndLineAfterCR();
        return;
      }
    }
  }

  // The rest of a row field by field, so that a quoted line break in a
  // column that is not loaded cannot start a row of its own.
  void SkipRow(End end)
  {
    CsvField dropped;
    while (end == Comma) end = ReadField(dropped);
    if (end == Row) SkipLine();
  }

private:
  int Get()
  {
    if (_pushed >= 0)
    {
      int c = _pushed;
      _pushed = -1;
      return c;
    }
    return _in.Get();
  }
  void Unget(int c) { _pushed = c; }
  void EndLineAfterCR()
  {
    int c = Get();
    if (c != '\n') Unget(c);
  }

  QIStream& _in;
  int _pushed = -1;
  int _fields = 0;
};
} // namespace

int ReadStringtableCsv(QIStream& in, Stringtable& table, const char* language)
{
  CsvReader csv(in);
  CsvField field;
  CsvReader::End end;
  for (;;)
  {
    if (csv.AtEnd()) return csv.FieldsRead();
    end = csv.ReadField(field);
    if (SameNoCase(field.CStr(), "LANGUAGE")) break;
    csv.SkipLine();
  }

  int column = -1;
  for (int i = 0; column < 0 && end == CsvReader::Comma; i++)
  {
    end = csv.ReadField(field);
    if (field.IsEmpty()) break;
    if (SameNoCase(field.CStr(), language)) column = i;
  }
  csv.SkipRow(end);
  if (column < 0)
  {
    ReportWarning("Unsupported language %s in stringtable", language);
    column = 0;
  }

  CsvField key;
  while (!csv.AtEnd())
  {
    end = csv.ReadField(key);
    if (key.IsEmpty() || SameNoCase(key.CStr(), "COMMENT"))
    {
      csv.SkipRow(end);
      continue;
    }
    // A row that has ended has no more fields: its text is empty.
    for (int i = 0; i < column && end == CsvReader::Comma; i++) end = csv.ReadField(field);
    if (end == CsvReader::Comma)
      end = csv.ReadField(field);
    else
      field.Clear();
    table.Add(key.CStr(), field.CStr());
    csv.SkipRow(end);
  }
  return csv.FieldsRead();
}
