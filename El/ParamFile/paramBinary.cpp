/*
 * Reads and writes the binary form of a class tree: a header, then nested class bodies made of a
 * base name, a counted entry list and the bodies of the sub-classes. Saving writes the current
 * version and fills in body offsets once they are known; loading also accepts several older
 * layouts. The readers share a ParamFileContext, found through the stream's context pointer, which
 * holds the version, the text table, the end of the current body, the nesting depth and a flag
 * that stops reading after damage. It must be attached to the stream before loading starts. With a
 * source that can unload, sub-classes may stay placeholders until RestoreClassFromBin reads their
 * bodies.
 */
#include "El/ParamFile/paramBinary.hpp"

#include "El/ParamFile/paramFile.hpp"
#include "El/ParamFile/paramSource.hpp"
#include "Es/Framework/appFrame.hpp"

#include <cstring>

using ParamFileDetail::ReportAssert;
using ParamFileDetail::ReportFault;

namespace
{
ParamFileContext* ContextOf(SerializeBinStream& f) { return static_cast<ParamFileContext*>(f.GetContext()); }

int VersionOf(SerializeBinStream& f)
{
  // Saving uses the current version whatever the context holds, so a stream without a context can
  // be written too.
  ParamFileContext* context = ContextOf(f);
  return f.IsSaving() || !context ? ParamBinVersion : context->version;
}

void StructureError(SerializeBinStream& f, int line)
{
  // Unlike Break, this leaves the context's broken flag alone, so it also serves where there is no
  // context.
  ReportFault(line, "FileStructure error");
  f.SetError(ParamBinStructure);
}

// Data that cannot be read on: error 4 once, and every reader stops.
void Break(SerializeBinStream& f, ParamFileContext& context, int line)
{
  if (!context.broken) ReportFault(line, "FileStructure error");
  f.SetError(ParamBinStructure);
  context.broken = true;
}

// True when the reading ran past the data or past the body's end.
bool Overrun(SerializeBinStream& f, ParamFileContext& context, int line)
{
  if (context.broken) return true;
  // A position equal to the end is accepted: a body may use its last byte.
  if (context.input->Eof() || f.TellG() > context.end) Break(f, context, line);
  return context.broken;
}

uint64_t Remaining(SerializeBinStream& f, const ParamFileContext& context)
{
  QFileSize position = f.TellG();
  // Clamped to 0, since the unsigned result would otherwise become huge once the position has
  // passed the end.
  return context.end > position ? context.end - position : 0;
}

// A count of items that take at least two bytes each; anything larger than
// what is left of the body cannot be real.
bool ReadCount(SerializeBinStream& f, ParamFileContext& context, int32_t& n, int line)
{
  if (context.version >= 4)
  {
    // The error is compared with its earlier value because an older one may still be set on the
    // stream; a change means that this read failed.
    int32_t before = f.GetError();
    uint32_t value = 0;
    f.TransferCompressedInt(value);
    if (f.GetError() != before)
    {
      Break(f, context, line);
      return false;
    }
    n = int32_t(value);
  }
  else
  {
    n = f.LoadInt();
  }
  // The product is taken in 64 bits so that a huge count cannot wrap. With 10 bytes left, 5 items
  // pass and 6 are refused; a stored value above the signed range arrives negative and is refused
  // as well.
  if (n < 0 || uint64_t(n) * 2 > Remaining(f, context))
  {
    Break(f, context, line);
    return false;
  }
  return true;
}

void TransferCount(SerializeBinStream& f, int32_t& n)
{
  // The branch must agree with ReadCount, which reads back what is written here.
  if (VersionOf(f) >= 4)
    f.TransferCompressedInt(n);
  else
    f.TransferInt(n);
}

void TransferFloat(SerializeBinStream& f, float& value)
{
  // The bits travel as a 32-bit integer, so one routine serves both directions and the exact
  // pattern is kept. Copying with memcpy avoids reading a float through an integer pointer.
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  int32_t word = int32_t(bits);
  f.TransferInt(word);
  bits = uint32_t(word);
  memcpy(&value, &bits, sizeof(bits));
}

int8_t TransferByte(SerializeBinStream& f, int value)
{
  // The end of the data reads as 0xFF: -1.
  uint8_t byte = uint8_t(value);
  // When loading, the argument is just the initial content that the read replaces; when saving, it
  // is the byte written.
  f.Transfer(&byte, 1);
  return int8_t(byte);
}

void TransferRaw(SerializeBinStream& f, ParamRawValue& value) { TransferParamString(f, value._text); }
void TransferRaw(SerializeBinStream& f, ParamRawValueExpression& value) { TransferParamString(f, value._text); }
void TransferRaw(SerializeBinStream& f, ParamRawValueFloat& value) { TransferFloat(f, value._value); }
void TransferRaw(SerializeBinStream& f, ParamRawValueInt& value) { f.TransferInt(value._value); }

// Counts the nesting of bodies and arrays for the scope.
class NestingScope
{
public:
  NestingScope(SerializeBinStream& f, ParamFileContext& context, int line) : _context(context)
  {
    // Limits the recursion, and with it the stack that damaged data can use up. The depth is
    // raised even when the limit is passed, which keeps the destructor's decrement balanced; the
    // creator must test broken right after making the scope.
    if (++_context.depth > ParamBinDetail::MaxNesting) Break(f, context, line);
  }
  ~NestingScope() { --_context.depth; }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;

private:
  ParamFileContext& _context;
};

IParamArrayValue* NewElement(int type)
{
  // The numbers must match the type bytes that elements write ahead of themselves: T::SubType for
  // scalars and 3 for a nested array. An unknown type gives null, and the caller supplies a
  // substitute.
  switch (type)
  {
  case 0: return new ParamArrayValueSpec<ParamRawValue>;
  case 1: return new ParamArrayValueSpec<ParamRawValueFloat>;
  case 2: return new ParamArrayValueSpec<ParamRawValueInt>;
  case 3: return new ParamArrayValueArray;
  case 4: return new ParamArrayValueSpec<ParamRawValueExpression>;
  default: return nullptr;
  }
}

void SaveElements(SerializeBinStream& f, const ParamRawArray& list)
{
  int32_t n = list.Size();
  TransferCount(f, n);
  // Each element writes its own type byte first, which LoadElements takes off again before it
  // calls SerializeBin.
  for (int i = 0; i < n; i++) list.GetElement(i).SerializeBin(f);
}

void LoadElements(SerializeBinStream& f, ParamRawArray& list)
{
  ParamFileContext* context = ContextOf(f);
  if (!context || !context->input)
  {
    StructureError(f, __LINE__);
    return;
  }
  NestingScope nesting(f, *context, __LINE__);
  if (context->broken) return;
  int32_t n = 0;
  if (!ReadCount(f, *context, n, __LINE__)) return;
  for (int i = 0; i < n; i++)
  {
    int type = TransferByte(f, 0);
    IParamArrayValue* element = NewElement(type);
    if (element)
    {
      element->SerializeBin(f);
    }
    else
    {
      // An empty text takes the place of the unknown element, so the elements behind it keep their
      // index.
      ReportFailure("Unknown array value type %d", type);
      element = new ParamArrayValueSpec<ParamRawValue>;
    }
    // Added before the overrun test, so that the list owns the element when the loop is left
    // early.
    list.AddElement(element);
    if (Overrun(f, *context, __LINE__)) return;
  }
}

RString DebugNameOf(IParamClassSource* source)
{
  return source ? source->GetDebugName() : RString("No source");
}
} // namespace

// --- Header -------------------------------------------------------------------

bool ParamFileContext::CheckMagic(SerializeBinStream& f)
{
  // One call serves both directions: saving writes the word and succeeds, loading compares it and
  // sets an error on a mismatch.
  if (f.IsSaving())
  {
    int32_t magic = ParamBinMagic;
    f.TransferInt(magic);
    return true;
  }
  if (f.LoadInt() == ParamBinMagic) return true;
  f.SetError(ParamBinNotBinarized);
  return false;
}

bool ReadBinHeader(ParamFileContext& context, SerializeBinStream& f)
{
  int32_t word = f.LoadInt();
  // A zero first word means that the version follows in the next one; any other value is the
  // version itself. The words 0 and 8 give version 8, a lone 4 gives version 4.
  context.version = word == 0 ? f.LoadInt() : word;
  // Stays -1 for the versions whose header names no enum table.
  context.enumOffset = -1;
  int32_t tableOffset = -1;
  switch (context.version)
  {
  case 2:
  case 3:
  case 4: break;
  case 7:
    tableOffset = f.LoadInt();
    context.enumOffset = f.LoadInt();
    break;
  case 8: context.enumOffset = f.LoadInt(); break;
  default: break;
  }
  // A header cut short is damage, whatever its version word says.
  if (context.input && context.input->Eof())
  {
    StructureError(f, __LINE__);
    return false;
  }
  // No error is set here. SerializeFile tells an unsupported version from damage by this, as
  // damage has left an error on the stream.
  if (context.version != 2 && context.version != 3 && context.version != 4 && context.version != 7 &&
      context.version != 8)
    return false;
  if (context.version != 7) return true;

  // Version 7 keeps its texts in a table elsewhere in the file, so the position behind the header
  // is remembered while the table is read.
  QFileSize behind = f.TellG();
  QFileSize size = context.input ? context.input->GetSize() : 0;
  if (tableOffset < 0 || QFileSize(tableOffset) > size)
  {
    StructureError(f, __LINE__);
    return false;
  }
  f.SeekG(QFileSize(tableOffset));
  int32_t count = f.LoadInt();
  // Every text takes at least its terminator.
  if (count < 0 || QFileSize(count) > size - f.TellG() || context.input->Eof())
  {
    StructureError(f, __LINE__);
    return false;
  }
  context.strings.Clear();
  context.strings.ReserveAtLeast(count);
  for (int32_t i = 0; i < count; i++)
  {
    RStringB text;
    f.TransferString(text);
    if (f.GetError() != 0) return false;
    context.strings.Add(text);
  }
  // Back to the start of the root body, where the caller goes on reading.
  f.SeekG(behind);
  return true;
}

void TransferParamString(SerializeBinStream& f, RStringB& text)
{
  ParamFileContext* context = ContextOf(f);
  // When saving, and from version 8 on, a text stands in full where it is used. Earlier versions
  // store an index into the context's table, compressed from version 3 and as a plain word before
  // that.
  if (f.IsSaving() || !context || context->version >= 8)
  {
    f.TransferString(text);
    return;
  }
  int32_t index;
  if (context->version >= 3)
  {
    int32_t before = f.GetError();
    uint32_t value = 0;
    f.TransferCompressedInt(value);
    if (f.GetError() != before) return;
    index = int32_t(value);
  }
  else
  {
    index = f.LoadInt();
  }
  int count = context->strings.Size();
  // With 3 texts in the table, index 1 gives the second one. Index 3 makes versions up to 4 read a
  // new text, which then becomes number 3, but is a structure error in version 7; index 4 is an
  // error in both.
  if (index >= 0 && index < count)
  {
    text = context->strings[index];
  }
  else if (index == count && context->version <= 4)
  {
    // Old files store each text once, at its first use.
    RStringB stored;
    f.TransferString(stored);
    // A text cut off by the end of the data is not entered in the table, and the caller's text
    // stays as it was.
    if (f.GetError() == ParamBinStructure && context->input && context->input->Eof()) return;
    context->strings.Add(stored);
    text = stored;
  }
  else
  {
    StructureError(f, __LINE__);
  }
}

// --- Values and arrays --------------------------------------------------------

template <class T>
void ParamValueSpec<T>::SerializeBin(SerializeBinStream& f)
{
  // The type byte is written here but not read here: LoadBinBody has already consumed it to choose
  // the class to create.
  if (f.IsSaving()) TransferByte(f, T::SubType);
  RStringB name = GetName();
  TransferParamString(f, name);
  if (f.IsLoading()) SetName(name);
  TransferRaw(f, _value);
}

// The template body is visible in this file alone, so each value kind used elsewhere needs its
// instantiation here.
template void ParamValueSpec<ParamRawValue>::SerializeBin(SerializeBinStream&);
template void ParamValueSpec<ParamRawValueFloat>::SerializeBin(SerializeBinStream&);
template void ParamValueSpec<ParamRawValueInt>::SerializeBin(SerializeBinStream&);
template void ParamValueSpec<ParamRawValueExpression>::SerializeBin(SerializeBinStream&);

template <class T>
void ParamArrayValueSpec<T>::SerializeBin(SerializeBinStream& f)
{
  // An element has no name, so its value follows the type byte directly.
  if (f.IsSaving()) TransferByte(f, T::SubType);
  TransferRaw(f, _value);
}

template void ParamArrayValueSpec<ParamRawValue>::SerializeBin(SerializeBinStream&);
template void ParamArrayValueSpec<ParamRawValueFloat>::SerializeBin(SerializeBinStream&);
template void ParamArrayValueSpec<ParamRawValueInt>::SerializeBin(SerializeBinStream&);
template void ParamArrayValueSpec<ParamRawValueExpression>::SerializeBin(SerializeBinStream&);

void ParamArrayValueArray::SerializeBin(SerializeBinStream& f)
{
  if (f.IsSaving())
  {
    // The same number leads NewElement to create a nested array; by the time LoadElements runs
    // below, the byte has been read.
    TransferByte(f, 3);
    SaveElements(f, *this);
    return;
  }
  LoadElements(f, *this);
}

void ParamArray::SerializeBin(SerializeBinStream& f)
{
  // No type byte in either direction: the class body handles it, since an array is a separate
  // entry type there and not a kind of value.
  RStringB name = GetName();
  TransferParamString(f, name);
  if (f.IsSaving())
  {
    SaveElements(f, *this);
    return;
  }
  SetName(name);
  LoadElements(f, *this);
}

// --- Class bodies -------------------------------------------------------------

void ParamClass::SerializeBin(SerializeBinStream& f)
{
  ParamFileContext* context = ContextOf(f);
  if (f.IsSaving())
  {
    if (context)
    {
      SaveBinBody(f, *context);
    }
    else
    {
      // Texts are written in full when saving, so a stream without a context needs no table; the
      // local one just fills the parameter.
      ParamFileContext own;
      own.version = ParamBinVersion;
      SaveBinBody(f, own);
    }
    return;
  }
  if (!context || !context->input)
  {
    StructureError(f, __LINE__);
    return;
  }
  // The body may reach up to the end set in the context, as no narrower limit is known here.
  LoadBinBody(f, *context, context->end);
}

void ParamClass::SaveBinBody(SerializeBinStream& f, ParamFileContext& context)
{
  // The order is base name, count, entry list, end word and then the sub-bodies in entry order.
  // LoadBinBody depends on exactly this sequence.
  RStringB baseName = _base ? _base->GetName() : RStringB();
  TransferParamString(f, baseName);
  int32_t n = _entries.Size();
  TransferCount(f, n);
  // A placeholder's body is read in first: it is written like any class.
  for (int i = 0; i < n; i++) RestoreEntry(i);
  // For each entry, the place of its offset word, or -1 for one that has no body to write.
  AutoArray<QFileSize, MemAllocInline<64 * sizeof(QFileSize)>> reserved;
  reserved.Resize(n);
  for (int i = 0; i < n; i++)
  {
    ParamEntry& entry = *_entries[i];
    RStringB name = entry.GetName();
    reserved[i] = QFileSize(-1);
    // Asked first because a delete entry is a ParamClass object too. The bytes written in this
    // chain are the cases of the switch in LoadBinBody: 0 class with a body, 1 value, 2 array, 3
    // declared class, 4 delete.
    if (entry.IsDelete())
    {
      TransferByte(f, 4);
      TransferParamString(f, name);
    }
    else if (entry.IsClass() && entry.IsDefined())
    {
      TransferByte(f, 0);
      TransferParamString(f, name);
      reserved[i] = f.ReservePlaceholder();
    }
    else if (entry.IsClass())
    {
      TransferByte(f, 3);
      TransferParamString(f, name);
    }
    else if (entry.IsArray())
    {
      TransferByte(f, 2);
      entry.SerializeBin(f);
    }
    else
    {
      TransferByte(f, 1);
      entry.SerializeBin(f);
    }
  }
  // Follows the last entry and will hold the offset just behind the last sub-body, from which a
  // reader gets the size of that body.
  QFileSize endWord = f.ReservePlaceholder();
  for (int i = 0; i < n; i++)
  {
    if (reserved[i] == QFileSize(-1)) continue;
    ParamClass* cls = _entries[i]->GetClassInterface();
    // Patched right before the body is written, so that the word holds the body's start, the place
    // LoadBinBody seeks to.
    f.PatchPlaceholder(reserved[i]);
    if (cls) cls->SaveBinBody(f, context);
  }
  f.PatchPlaceholder(endWord);
}

int ParamClass::AppendLoaded(ParamEntry* entry)
{
  // The entry must have its name by now, since the index is keyed by it. On failure the entry is
  // given up here and the caller may not use it again.
  int position = _entries.Append();
  if (position < 0)
  {
    DestroyOrDetach(entry);
    return -1;
  }
  _entries[position] = entry;
  if (!_index.IsNull()) _index->Add(entry->GetName(), position);
  return position;
}

void ParamClass::SetBaseFromBin(const RStringB& name)
{
  if (name.IsEmpty())
  {
    SetBase(nullptr);
    return;
  }
  ParamClass* parent = GetParentClass();
  if (parent)
  {
    // With A at 0 and this class B at 1, base name A gives i = 0 and is accepted. If B names
    // itself, i is 1, the loop meets this class, and the search moves on to the parent's base and
    // the outer classes; so a class can inherit from an outer one of the same name.
    int i = parent->FindIndex(name.CStr());
    // Ahead of this class, or anywhere while this class is not yet there.
    bool ahead = i >= 0;
    for (int k = 0; ahead && k <= i; k++)
      if (parent->_entries[k].GetRef() == this) ahead = false;
    if (ahead)
    {
      // A placeholder is exchanged for the loaded class first, which is why the entry is fetched
      // from the list again on the next line.
      parent->RestoreEntry(i);
      SetBase(parent->_entries[i]->GetClassInterface());
      return;
    }
    ParamEntryHandle found;
    if (ParamClass* parentBase = parent->GetBaseClass())
      found = parentBase->FindCore(name.CStr(), true, true, *DefaultVisibleTest);
    if (!found.entry && parent->GetParentClass())
      found = parent->GetParentClass()->FindCore(name.CStr(), true, true, *DefaultVisibleTest);
    if (found.entry)
    {
      ParamClass* base = found.entry->GetPlaceholderInterface() ? nullptr : found.entry->GetClassInterface();
      // Never itself: a class that names itself has no base.
      SetBase(base != this ? base : nullptr);
      return;
    }
  }
  // A missing base does not stop the loading: the class goes on without one.
  ReportWarning("Cannot find base %s for %s", name.CStr(), GetContext(*this).CStr());
  SetBase(nullptr);
}

void ParamClass::LoadBinBody(SerializeBinStream& f, ParamFileContext& context, uint64_t end)
{
  NestingScope nesting(f, context, __LINE__);
  if (context.broken) return;
  // The shared end is narrowed to this body while it is read. It has to be put back on every way
  // out, because the enclosing body measures its own counts and overruns against it.
  const uint64_t outerEnd = context.end;
  context.end = end;
  const int version = context.version;

  // Before version 7 a body starts with the name of its class; from 7 on the name stands in the
  // entry list of the parent.
  if (version < 7)
  {
    RStringB name = GetName();
    TransferParamString(f, name);
    SetName(name);
  }
  SetSource(context.source.GetRef(), false);
  RStringB baseName;
  if (version < 6)
    f.TransferString(baseName);
  else
    TransferParamString(f, baseName);
  if (Overrun(f, context, __LINE__))
  {
    context.end = outerEnd;
    return;
  }
  SetBaseFromBin(baseName);

  int32_t n = 0;
  if (!ReadCount(f, context, n, __LINE__))
  {
    context.end = outerEnd;
    return;
  }
  // The class may already hold entries, so offsets are numbered from the first one added here.
  const int first = _entries.Size();
  AutoArray<int32_t, MemAllocInline<64 * sizeof(int32_t)>> offsets;
  if (version >= 5)
  {
    // The sub-bodies follow the entry list: the bytes that bound n hold this
    // list alone.
    _entries.ReserveAtLeast(first + n);
    // One slot more than there are entries, for the end offset behind the last body.
    offsets.Resize(n + 1);
    if (offsets.Size() != n + 1)
    {
      Break(f, context, __LINE__);
      context.end = outerEnd;
      return;
    }
    // Marks entries without a body; the gaps are closed once the end offset is known.
    for (int i = 0; i <= n; i++) offsets[i] = -1;
  }
  // In older versions each sub-body stands inline, sharing those bytes with
  // the bodies around it, whose counts claim them too: there the entries
  // grow as they are read.

  for (int k = 0; k < n; k++)
  {
    int type = TransferByte(f, 0);
    switch (type)
    {
    case 0:
    {
      auto* cls = new ParamClass;
      // Set before the body is read, because SetBaseFromBin looks for the base through the parent.
      cls->_parent = this;
      if (version < 7)
      {
        // An inline body has no stored offset, so its start and size are taken from the stream
        // position; reading the class again depends on them.
        QFileSize start = f.TellG();
        cls->_sourceOffset = int32_t(start);
        cls->LoadBinBody(f, context, end);
        cls->_sourceSize = int32_t(f.TellG() - start);
        // Appended after its body, since in these versions the name comes with the body and the
        // index needs it.
        AppendLoaded(cls);
      }
      else
      {
        RStringB name;
        TransferParamString(f, name);
        cls->SetName(name);
        int32_t offset = f.LoadInt();
        // The slot this class is about to take: with first = 2 and 5 entries present it is 3. The
        // line must stay ahead of AppendLoaded, which raises the size.
        offsets[_entries.Size() - first] = offset;
        AppendLoaded(cls);
      }
      break;
    }
    case 1:
    {
      // Taken as unsigned, so the end of the data shows up as type 255 and not -1.
      int subType = uint8_t(TransferByte(f, 0));
      ParamEntry* value;
      switch (subType)
      {
      case 0: value = new ParamValueSpec<ParamRawValue>(RStringB()); break;
      case 1: value = new ParamValueSpec<ParamRawValueFloat>(RStringB()); break;
      case 2: value = new ParamValueSpec<ParamRawValueInt>(RStringB()); break;
      case 4: value = new ParamValueSpec<ParamRawValueExpression>(RStringB()); break;
      default:
        // An unknown kind is read on as a text; if that runs past the end, the overrun test below
        // stops the loop.
        ReportFailure("Unknown value type %d", subType);
        value = new ParamValueSpec<ParamRawValue>(RStringB());
        break;
      }
      value->SerializeBin(f);
      // A value with this name also sets the class's access mode. It remains an ordinary entry as
      // well and is therefore written again on saving.
      if (value->GetName() == ParamAccessName())
      {
        _access = value->GetInt();
        if (!(_access > PADefault)) ReportAssert(__LINE__, "_access>PADefault");
      }
      AppendLoaded(value);
      break;
    }
    case 2:
    {
      auto* array = new ParamArray(RStringB());
      array->SerializeBin(f);
      AppendLoaded(array);
      break;
    }
    case 3:
    case 4:
    {
      RStringB name;
      TransferParamString(f, name);
      // Both kinds consist of a name alone, so their offset slot stays -1.
      ParamClass* cls = type == 3 ? static_cast<ParamClass*>(new ParamClassDecl(name))
                                  : static_cast<ParamClass*>(new ParamClassDelete(name));
      cls->_parent = this;
      AppendLoaded(cls);
      break;
    }
    default:
      // Nothing is appended for an unknown type, so fewer than n entries may be added. The byte is
      // sign-extended: 0xFF prints as ffffffff.
      ReportFailure("Unknown entry type %x in %s", unsigned(int(int8_t(type))), GetContext(*this).CStr());
      break;
    }
    if (Overrun(f, context, __LINE__))
    {
      context.end = outerEnd;
      return;
    }
  }

  if (version >= 5)
  {
    // Counted from the list and not taken from n, because unknown entries were skipped.
    const int count = _entries.Size() - first;
    offsets[count] = f.LoadInt();
    if (Overrun(f, context, __LINE__))
    {
      context.end = outerEnd;
      return;
    }
    // Runs backwards so that an entry without a body takes the offset of the next body. With -1,
    // 200, -1, 350 and the end at 500, the result is 200, 200, 350, 350, 500, and the class at 1
    // gets 350 - 200 = 150 bytes.
    for (int i = count - 1; i >= 0; i--)
      if (offsets[i] == -1) offsets[i] = offsets[i + 1];
    // The sub-bodies follow one another between here and the end offset,
    // each inside its parent: no offset may point back or out.
    bool valid = offsets[count] >= 0 && uint64_t(offsets[count]) <= end;
    // Starts from the position behind the entry list, so the first body cannot overlap that list.
    int64_t previous = int64_t(f.TellG());
    for (int i = 0; i <= count && valid; i++)
    {
      if (offsets[i] < previous) valid = false;
      previous = offsets[i];
    }
    if (!valid)
    {
      Break(f, context, __LINE__);
      context.end = outerEnd;
      return;
    }
    if (version >= 7)
    {
      IParamClassSource* source = context.source.GetRef();
      // Bodies are left unread when the source can supply them again later, unless the context
      // asks for everything at once.
      const bool lazy = source && source->CanUnload() && !context.eager;
      for (int i = 0; i < count; i++)
      {
        ParamEntry* entry = _entries[first + i].GetRef();
        if (!entry->IsClass() || !entry->IsDefined() || entry->GetPlaceholderInterface()) continue;
        const int32_t offset = offsets[i];
        const int32_t size = offsets[i + 1] - offset;
        if (lazy)
        {
          // The empty class object gives way to a placeholder that knows where the body lies; its
          // bytes are not looked at now.
          _entries[first + i] = new ParamClassPlaceholder(entry->GetName(), source, offset, size);
          continue;
        }
        ParamClass* cls = entry->GetClassInterface();
        f.SeekG(QFileSize(offset));
        cls->_sourceOffset = offset;
        // The next offset bounds the sub-class, so damage in one body cannot make it read into its
        // neighbour unnoticed.
        cls->LoadBinBody(f, context, uint64_t(offsets[i + 1]));
        cls->_sourceSize = int32_t(f.TellG()) - offset;
        if (context.broken)
        {
          context.end = outerEnd;
          return;
        }
      }
    }
    // Moves behind the sub-bodies even when they were left as placeholders. The caller computes
    // this class's size from the position reached here.
    f.SeekG(QFileSize(offsets[count]));
  }
  context.end = outerEnd;
  ResolveAccess();
}

// --- Whole files --------------------------------------------------------------

void ParamFile::SerializeFile(SerializeBinStream& f, IParamClassSource* source, ParamFileContext& context)
{
  // The context belongs to this call alone, so the previous pointer is put back on each return.
  void* outer = f.GetContext();
  f.SetContext(&context);
  if (f.IsSaving())
  {
    context.version = ParamBinVersion;
    context.CheckMagic(f);
    // The zero word tells ReadBinHeader that the version follows.
    int32_t zero = 0, version = ParamBinVersion;
    f.TransferInt(zero);
    f.TransferInt(version);
    QFileSize enumWord = f.ReservePlaceholder();
    ParamClass::SerializeBin(f);
    // The enum table begins where the root body ends. The stream is left there, ready for the
    // table to be written.
    context.enumOffset = int32_t(f.TellP());
    f.PatchPlaceholder(enumWord);
    f.SetContext(outer);
    return;
  }

  context.source = source;
  context.broken = false;
  context.depth = 0;
  if (!context.input)
  {
    StructureError(f, __LINE__);
    f.SetContext(outer);
    return;
  }
  if (!context.CheckMagic(f))
  {
    f.SetContext(outer);
    return;
  }
  if (!ReadBinHeader(context, f))
  {
    // A failure without an error means an unsupported version; damage has been reported already
    // and keeps its own code.
    if (f.GetError() == 0)
    {
      ReportFileError("Bad version %d in ParamFile %s", int(context.version), DebugNameOf(source).CStr());
      f.SetError(ParamBinBadVersion);
    }
    f.SetContext(outer);
    return;
  }
  if (context.version < ParamBinVersion)
    LogMessage("Config %s uses old binary format %d - rebinarize", DebugNameOf(source).CStr(), int(context.version));
  // Kept with the source so that PrepareContext can skip the header when a single class is read
  // again.
  if (source) source->SetCachedHeader(context);
  if (context.version < 5 && source && source->CanUnload())
  {
    ReportWarning("Config %s may not be streamed, old version %d", DebugNameOf(source).CStr(), int(context.version));
    // Must be in place before LoadBinBody, where every class takes its source from the context.
    context.source = new ParamClassOwnerIndirectNoUnload(source);
  }
  const QFileSize size = context.input->GetSize();
  // The root records its place like any sub-class, so the same code can read it again.
  _sourceOffset = int32_t(f.TellG());
  LoadBinBody(f, context, size);
  _sourceSize = int32_t(f.TellG()) - _sourceOffset;
  if (!context.broken && context.version > 5)
  {
    // Leaves the stream at the enum table for whoever reads it next; an offset outside the file
    // counts as damage.
    if (context.enumOffset < 0 || QFileSize(context.enumOffset) > size)
      Break(f, context, __LINE__);
    else
      f.SeekG(QFileSize(context.enumOffset));
  }
  // Asks the context's source and not the parameter, since the two differ after the replacement
  // above.
  if (!context.source.IsNull() && context.source->CanUnload() && !IsRegisteredForRelease())
    RegisterFreeOnDemand(this);
  f.SetContext(outer);
}

// --- Single classes read again ------------------------------------------------

namespace
{
// The header of a whole file, from the source's cache or read afresh.
bool PrepareContext(QIStream& in, IParamClassSource& source, SerializeBinStream& f, ParamFileContext& context,
                    const ParamClass& cls)
{
  context.input = &in;
  context.end = in.GetSize();
  // With a cached header the stream has not moved past the start, so callers must seek to the
  // class themselves in either case.
  if (source.GetCachedHeader(context)) return true;
  context.source = &source;
  // A class read again keeps streaming: its sub-classes stay unloaded.
  context.eager = false;
  // Expects the stream at position 0; both callers rewind it first.
  if (!context.CheckMagic(f))
  {
    ReportError("Bad format while loading %s", GetContext(cls).CStr());
    return false;
  }
  if (!ReadBinHeader(context, f))
  {
    ReportError("Error while loading %s", GetContext(cls).CStr());
    return false;
  }
  return true;
}
} // namespace

void RestoreClassFromBin(QIStream& in, IParamClassSource& source, ParamClass& cls)
{
  in.SeekG(0);
  SerializeBinStream f(&in);
  ParamFileContext context;
  f.SetContext(&context);
  if (!PrepareContext(in, source, f, context, cls)) return;
  if (context.version < 5) LogMessage("Streaming with old version %d may be buggy", int(context.version));
  if (cls.GetSourceOffset() < 0)
  {
    ReportAssert(__LINE__, "cls._sourceOffset>=0");
    return;
  }
  QFileSize start = QFileSize(cls.GetSourceOffset());
  // Without a recorded size the file's end is the limit. Offset 300 and size 150 give 450, cut to
  // 400 by the next line if the file has just 400 bytes.
  QFileSize end = cls.GetSourceSize() > 0 ? start + QFileSize(cls.GetSourceSize()) : in.GetSize();
  if (end > in.GetSize()) end = in.GetSize();
  f.SeekG(start);
  // Nesting counts from the root, as in a whole-file read: otherwise reading
  // class after class again could nest without bound.
  for (ParamClass* up = cls.GetParentClass(); up && context.depth < ParamBinDetail::MaxNesting;
       up = up->GetParentClass())
    context.depth++;
  cls.LoadBinBody(f, context, end);
  ParamClass* top = cls.GetRoot();
  // The entries just created do not know their file yet; they take it from the root.
  cls.SetFile(top->GetFile());
}

bool ReadBaseNameFromBin(QIStream& in, IParamClassSource& source, RStringB& out, const ParamClass& cls)
{
  out = RStringB();
  in.SeekG(0);
  SerializeBinStream f(&in);
  ParamFileContext context;
  f.SetContext(&context);
  // True with an empty name means that nothing could be learned this way; false is kept for a text
  // that failed to read.
  if (!PrepareContext(in, source, f, context, cls)) return true;
  // From version 8 on a body begins with its base name in full, so one text can be read without a
  // table or the rest of the body.
  if (context.version < 8 || cls.GetSourceOffset() < 0) return true;
  f.SeekG(QFileSize(cls.GetSourceOffset()));
  f.ReadAhead(1024);
  TransferParamString(f, out);
  return f.GetError() == 0;
}

// --- Enum table of the default evaluator ---------------------------------------

void Evaluator::ReadEnumTable(SerializeBinStream& f)
{
  // No enum values of its own: the count it wrote.
  if (f.IsLoading()) f.LoadInt();
}

void Evaluator::WriteEnumTable(SerializeBinStream& f)
{
  int32_t count = 0;
  // A zero count is the whole table, and ReadEnumTable steps over that same word.
  if (f.IsSaving()) f.TransferInt(count);
}
