/*
 * Supplies the root's answers for operations that a kind of entry does not override, and builds
 * the path text that names an entry in an error. Questions about kind are answered quietly, while
 * an operation that needs a class, array or value reports first and then returns a neutral result
 * such as zero, null or an empty string. Those reports take their text from GetContext, which
 * climbs from the entry through its parent classes. Setting a source or streaming on a plain entry
 * goes to ReportFault instead.
 */
#include "El/ParamFile/paramEntry.hpp"

#include "El/ParamFile/paramArray.hpp"
#include "El/ParamFile/paramClass.hpp"
#include "Es/Framework/appFrame.hpp"

#include <cstring>

namespace
{
// Constant-initialised, so its address can be used by constructors that run before main in other
// files.
constinit const ParamEntryAllVisible AllVisible;
const char SourcePath[] = "El\\ParamFile\\paramFile";

constexpr int ContextSize = 512;
} // namespace

constinit const IParamVisibleTest* DefaultVisibleTest = &AllVisible;

namespace ParamFileDetail
{
void ReportFault(int line, const char* message) { ReportInternalFault(SourcePath, line, message); }
void ReportAssert(int line, const char* expression) { ReportAssertFailed(SourcePath, line, expression); }
} // namespace ParamFileDetail

using ParamFileDetail::ReportFault;

// With member "x" on class B inside A, the first pass gives "B.x" and the second "A/B.x"; without
// a member the same climb gives "A/B/".
RString GetContext(const ParamEntry& entry, const char* member)
{
  // Built from the inside out: each enclosing name goes in front, so a cut
  // loses the inner end.
  char path[ContextSize] = "";
  // True only until the first separator is written, so the dot lands just before the member and
  // outer joints get a slash.
  bool pending = false;
  if (member)
  {
    CopyBounded(path, member, ContextSize);
    pending = true;
  }
  for (const ParamEntry* current = &entry; current;)
  {
    // The next name is written over the start of path, so the text built so far is saved first and
    // appended after the separator.
    char kept[ContextSize];
    memcpy(kept, path, sizeof(kept));
    // An empty name has no text buffer: taken as empty, and reported.
    const RString& name = current->GetName();
    if (!name.GetBlock()) ReportFault(__LINE__, "Bad context");
    CopyBounded(path, name.CStr(), ContextSize);
    AppendBounded(path, pending ? "." : "/", ContextSize);
    pending = false;
    AppendBounded(path, kept, ContextSize);
    // A value or array answers null here, so the loop ends after its own name; a class goes on
    // until one has no parent.
    const ParamClass* cls = current->GetClassInterface();
    current = cls ? cls->GetParentClass() : nullptr;
  }
  return RString(path);
}

// --- Reports of the defaults --------------------------------------------------

void ParamEntry::ReportNotClass(const char* accessed) const
{
  // The temporary string lives until the end of the full expression, so its text stays valid for
  // the call. A null name becomes empty text, since null must not reach %s.
  ReportErrorLevel(3, "'%s' is not a class ('%s' accessed)", GetContext(*this).CStr(), accessed ? accessed : "");
}

void ParamEntry::ReportNotClassShort() const { ReportErrorLevel(3, "'%s' is not a class.", GetContext(*this).CStr()); }
void ParamEntry::ReportNotValue() const { ReportErrorLevel(3, "'%s' is not a value", GetContext(*this).CStr()); }
void ParamEntry::ReportNotArray() const { ReportErrorLevel(3, "'%s' is not an array.", GetContext(*this).CStr()); }

// --- Defaults -----------------------------------------------------------------

ParamEntry::ParamEntry(const RStringB& name) : _name(name) {}
ParamEntry::~ParamEntry() = default;

void ParamEntry::CopySource(const ParamEntry&) { ReportFault(__LINE__, "Cannot set entry owner"); }
void ParamEntry::SetSource(IParamClassSource*, bool) { ReportFault(__LINE__, "Cannot set entry owner"); }
bool ParamEntry::IsClass() const { return false; }
bool ParamEntry::IsDefined() const { return true; }
bool ParamEntry::IsDelete() const { return false; }
ParamClass* ParamEntry::GetClassInterface() { return nullptr; }
// Null is the ordinary answer for an entry that is no class, so nothing is reported; GetContext
// depends on it to stop.
const ParamClass* ParamEntry::GetClassInterface() const { return nullptr; }
ParamClassPlaceholder* ParamEntry::GetPlaceholderInterface() { return nullptr; }
const ParamClassPlaceholder* ParamEntry::GetPlaceholderInterface() const { return nullptr; }
void ParamEntry::DisableStreaming(bool) { ReportFault(__LINE__, "Cannot set entry streaming"); }
bool ParamEntry::IsArray() const { return false; }
bool ParamEntry::IsTextValue() const { return false; }
bool ParamEntry::IsFloatValue() const { return false; }
bool ParamEntry::IsIntValue() const { return false; }
bool ParamEntry::IsExpression() const { return false; }
bool ParamEntry::IsError() const { return false; }
int ParamEntry::GetContentSize() const { return 0; }
// The setters keep nothing and stay quiet, so a mode passed to them does not show in
// GetAccessMode, which answers -1 here.
void ParamEntry::SetAccessMode(int) {}
void ParamEntry::SetAccessModeDeep(int) {}
int ParamEntry::GetAccessMode() const { return -1; }

IParamClassSource* ParamEntry::GetSource() const
{
  ReportFault(__LINE__, "Not supported");
  return nullptr;
}

RStringB ParamEntry::GetOwnerName() const
{
  ReportFault(__LINE__, "Not supported");
  return RStringB();
}

RString ParamEntry::GetOwnerDebugName() const
{
  ReportFault(__LINE__, "Not supported");
  return RString();
}

bool ParamEntry::IsVisible(const IParamVisibleTest&) const
{
  ReportFault(__LINE__, "ParamEntry does not know if it is visible");
  return true;
}

// Null follows the report, so a caller must test the result before using it.
ParamEntry* ParamEntry::CloneValue() const
{
  ReportNotValue();
  return nullptr;
}

RStringB ParamEntry::ToSharedString() const
{
  ReportNotValue();
  return RStringB();
}

RString ParamEntry::ToString() const
{
  ReportNotValue();
  return RString();
}

// This zero cannot be told from a stored zero; only the report shows that the entry holds no
// value.
float ParamEntry::ToFloat() const
{
  ReportNotValue();
  return 0;
}

int32_t ParamEntry::ToInt() const
{
  ReportNotValue();
  return 0;
}

bool ParamEntry::ToBool() const
{
  ReportNotValue();
  return false;
}

int32_t ParamEntry::GetInt() const
{
  ReportNotValue();
  return 0;
}

RStringB ParamEntry::GetValueRaw() const
{
  ReportNotValue();
  return RStringB();
}

RStringB ParamEntry::GetValue() const
{
  ReportNotValue();
  return RStringB();
}

// The indexed forms name the operation and speak of arrays, while the forms without an index use
// the value report. Neither changes the entry.
void ParamEntry::SetValue(int, int32_t) { ReportErrorLevel(3, "SetValue: '%s' not an array", GetContext(*this).CStr()); }
void ParamEntry::SetValue(int, float) { ReportErrorLevel(3, "SetValue: '%s' not an array", GetContext(*this).CStr()); }
void ParamEntry::SetValue(int, const RStringB&) { ReportErrorLevel(3, "SetValue: '%s' not an array", GetContext(*this).CStr()); }
void ParamEntry::SetValue(int32_t) { ReportNotValue(); }
void ParamEntry::SetValue(float) { ReportNotValue(); }
void ParamEntry::SetValue(const RStringB&) { ReportNotValue(); }
void ParamEntry::Add(const RStringB& name, int32_t) { ReportNotClass(name.CStr()); }
void ParamEntry::Add(const RStringB& name, float) { ReportNotClass(name.CStr()); }
void ParamEntry::Add(const RStringB& name, const RStringB&) { ReportNotClass(name.CStr()); }

ParamClassLockPtr ParamEntry::AddClass(const RStringB& name, bool, bool)
{
  ReportNotClass(name.CStr());
  return ParamClassLockPtr();
}

ParamEntryHandle ParamEntry::AddArray(const RStringB& name)
{
  ReportNotClass(name.CStr());
  return ParamEntryHandle();
}

void ParamEntry::Clear() { ReportNotArray(); }
void ParamEntry::Delete(const char* name) { ReportNotClass(name); }
void ParamEntry::AddValue(const RStringB&) { ReportNotArray(); }
void ParamEntry::AddValue(int32_t) { ReportNotArray(); }
void ParamEntry::AddValue(float) { ReportNotArray(); }

ParamArrayValueArray* ParamEntry::AddNestedArray()
{
  ReportNotArray();
  return nullptr;
}

int ParamEntry::GetEntryCount() const
{
  ReportNotClassShort();
  return 0;
}

// Gives the error entry instead of a null handle, so a chained call still has an object to act on.
// GetMember does the same, while FindEntry returns a null handle that callers can test for
// absence.
ParamEntryHandle ParamEntry::GetEntry(int)
{
  ReportNotClassShort();
  return ParamEntryErrorHandle();
}

void ParamEntry::OptimizeFind() { ReportNotClassShort(); }

// A reference cannot be null, so an empty value is handed back after the report.
IParamArrayValue& ParamEntry::operator[](int) const
{
  ReportErrorLevel(3, "[]: '%s' not an array", GetContext(*this).CStr());
  return ParamArrayDetail::DefaultEmptyValue();
}

int ParamEntry::Size() const
{
  ReportErrorLevel(3, "Size: '%s' not an array", GetContext(*this).CStr());
  return 0;
}

void ParamEntry::DeleteValue(int) { ReportErrorLevel(3, "DeleteValue: '%s' not an array", GetContext(*this).CStr()); }

ParamEntryHandle ParamEntry::FindEntryNoInheritance(const char* name, const IParamVisibleTest&)
{
  ReportNotClass(name);
  return ParamEntryHandle();
}

ParamEntryHandle ParamEntry::FindEntry(const char* name, const IParamVisibleTest&)
{
  ReportNotClass(name);
  return ParamEntryHandle();
}

bool ParamEntry::CheckIfEntryExists(const char* name, const IParamVisibleTest&)
{
  ReportNotClass(name);
  return false;
}

// The searched path is not part of the message; empty text takes its place.
ParamEntryHandle ParamEntry::FindEntryPath(const char*)
{
  ReportNotClass("");
  return ParamEntryHandle();
}

ParamEntryHandle ParamEntry::GetMember(const char* name)
{
  ReportNotClass(name);
  return ParamEntryErrorHandle();
}

// Answers true even after the report, so the result alone does not show that the entry is a class.
bool ParamEntry::RequestClassLoad(const char* name, bool)
{
  ReportNotClass(name);
  return true;
}

ParamEntryHandle ParamEntry::GetParent()
{
  ReportNotClass("");
  return ParamEntryHandle();
}

ParamEntryHandle ParamEntry::GetBase()
{
  ReportNotClass("");
  return ParamEntryHandle();
}

// A kind may leave out saving, compaction and reservation, so these defaults do nothing and report
// nothing.
void ParamEntry::Save(QOStream&, int, const char*) const {}
void ParamEntry::Compact() {}
void ParamEntry::ReserveEntries(int) {}
void ParamEntry::ReserveArrayElements(int) {}
bool ParamEntry::HasCheckValueContent() const { return false; }
