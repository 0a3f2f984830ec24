/*
 * Writes a class tree as config text: a class prints its header and braces and lets each entry
 * save itself one tab deeper, so nested classes recurse, while a file prints its entries bare.
 */
#include "El/ParamFile/paramFile.hpp"

#include "El/QStream/qstream.hpp"

namespace
{
void SaveEntries(const AutoArray<OwnedPtr<ParamEntry>>& entries, QOStream& out, int indent, const char* eol)
{
  for (int i = 0; i < entries.Size(); i++) entries[i]->Save(out, indent, eol);
}
} // namespace

void ParamClass::Save(QOStream& out, int indent, const char* eol) const
{
  ParamValueDetail::SaveIndent(out, indent);
  out << "class ";
  out << GetName().CStr();
  // Only the name of the base is written; its entries are not repeated here.
  if (_base)
  {
    out << ": ";
    out << _base->GetName().CStr();
  }
  out << eol;
  ParamValueDetail::SaveIndent(out, indent);
  out.Put('{');
  out << eol;
  SaveEntries(_entries, out, indent + 1, eol);
  ParamValueDetail::SaveIndent(out, indent);
  out << "};";
  out << eol;
}

int ParamClass::SaveToFile(const char* name) const
{
  QOFStream out;
  out.Open(name);
  Save(out, 0, "\r\n");
  // Closing comes before the error checks, so a failure while closing is reported too.
  out.Close();
  // A failure is never 0, even when the system gave no code for it.
  if (out.Fail() && out.GetError() == LSOK) return LSUnknownError;
  return out.GetError();
}

void ParamFile::Save(QOStream& out, int indent, const char* eol) const { SaveEntries(_entries, out, indent, eol); }
