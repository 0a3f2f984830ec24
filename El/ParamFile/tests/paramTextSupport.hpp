#pragma once
// Helpers of the text-form tests (also used by the text fuzz target): a tree
// written in a compact canonical form that tells the kind of every entry and
// element, and parsing from a string.

#include "El/ParamFile/paramFile.hpp"
#include "El/QStream/qstream.hpp"

#include <cstdio>
#include <string>

namespace ParamText
{
inline std::string FloatText(float value)
{
  char text[32];
  snprintf(text, sizeof(text), "%.9g", double(value));
  return text;
}

// asWritten: numbers as the writer gives them ("n" and "%d" or "%.8g"), so
// that an integral float and an int look alike; else kind and exact value.
inline std::string NumberText(bool isInt, int32_t i, float f, bool asWritten)
{
  if (!asWritten) return isInt ? "i" + std::to_string(i) : "f" + FloatText(f);
  char text[32];
  if (isInt)
    snprintf(text, sizeof(text), "%d", int(i));
  else
    snprintf(text, sizeof(text), "%.8g", double(f));
  return std::string("n") + text;
}

inline void DumpElement(std::string& out, const IParamArrayValue& value, bool asWritten)
{
  if (value.IsArrayValue())
  {
    out += '{';
    for (int i = 0; i < value.GetItemCount(); i++)
    {
      if (i > 0) out += ',';
      DumpElement(out, *value.GetItem(i), asWritten);
    }
    out += '}';
  }
  else if (value.IsIntValue() || value.IsFloatValue())
    out += NumberText(value.IsIntValue(), value.GetInt(), value.GetFloat(), asWritten);
  else if (value.IsExpression())
    out += std::string("e\"") + value.GetValueRaw().CStr() + "\"";
  else
    out += std::string("s\"") + value.GetValueRaw().CStr() + "\"";
}

inline void DumpEntries(std::string& out, const ParamClass& cls, bool asWritten);

// "class N:Base/access{...}", "decl N;", "delete N;", "N=i1;", "N=f1.5;",
// "N=s"text";", "N=e"text";", "N[]={...};".
inline void DumpEntry(std::string& out, const ParamEntry& entry, bool asWritten)
{
  const char* name = entry.GetName().CStr();
  if (entry.IsDelete())
    out += std::string("delete ") + name + ";";
  else if (entry.IsClass() && !entry.IsDefined())
    out += std::string("decl ") + name + ";";
  else if (entry.IsClass())
  {
    const ParamClass& cls = *entry.GetClassInterface();
    out += std::string("class ") + name;
    if (cls.GetBaseClass()) out += std::string(":") + cls.GetBaseClass()->GetName().CStr();
    if (cls.GetAccessMode() != PADefault) out += "/" + std::to_string(cls.GetAccessMode());
    out += '{';
    DumpEntries(out, cls, asWritten);
    out += "};";
  }
  else if (entry.IsArray())
  {
    out += std::string(name) + "[]={";
    for (int i = 0; i < entry.Size(); i++)
    {
      if (i > 0) out += ',';
      DumpElement(out, entry[i], asWritten);
    }
    out += "};";
  }
  else
  {
    out += std::string(name) + "=";
    if (entry.IsIntValue() || entry.IsFloatValue())
      out += NumberText(entry.IsIntValue(), entry.GetInt(), entry.ToFloat(), asWritten);
    else if (entry.IsExpression())
      out += std::string("e\"") + entry.GetValueRaw().CStr() + "\"";
    else
      out += std::string("s\"") + entry.GetValueRaw().CStr() + "\"";
    out += ';';
  }
}

inline void DumpEntries(std::string& out, const ParamClass& cls, bool asWritten)
{
  auto& any = const_cast<ParamClass&>(cls);
  for (int i = 0; i < cls.GetEntryCount(); i++) DumpEntry(out, *any.GetEntry(i).entry, asWritten);
}

// The entries of the root; the root's own access mode in front when set.
inline std::string Dump(const ParamClass& root, bool asWritten = false)
{
  std::string out;
  if (root.GetAccessMode() != PADefault) out += "/" + std::to_string(root.GetAccessMode()) + " ";
  DumpEntries(out, root, asWritten);
  return out;
}

// Parses the text as a file named name, whose lines the messages count.
inline int ParseString(ParamFile& file, const std::string& text, const char* name = "cfg")
{
  QIPreprocessedStream in(new QIStrStream(text.data(), text.size()));
  in.SetSourceLine(RString(name), 1);
  file.SetName(RStringB(name));
  return file.ParseStream(in);
}

inline std::string ReadBack(QOStream& out)
{
  QIStrStream in;
  in.InitFromOStream(out);
  std::string text(size_t(in.GetSize()), '\0');
  if (!text.empty()) in.Read(text.data(), text.size());
  return text;
}

inline std::string Write(const ParamEntry& entry, const char* eol = "\n")
{
  QOStrStream out;
  entry.Save(out, 0, eol);
  return ReadBack(out);
}
} // namespace ParamText
