// The uninstaller's global objects, built in one fixed order before every
// other initialiser of the program and ended in the reverse order after
// wWinMain returns. Linked as an object into the program and its test copies,
// so that nothing here waits in an archive. Unlike the patcher it has no
// event pool, no report of outstanding requests, no uninstall entries and no
// main thread in its output hook.

#include "El/ParamFile/paramClass.hpp"
#include "El/ParamFile/paramEvaluator.hpp"
#include "El/ParamFile/paramIndex.hpp"
#include "El/ParamFile/preprocessor.hpp"
#include "El/PreprocC/preprocC.hpp"
#include "El/QStream/bankLog.hpp"
#include "El/QStream/fileBuffer.hpp"
#include "El/QStream/qbstream.hpp"
#include "El/Stringtable/stringtable.hpp"
#include "Es/Framework/appFrame.hpp"
#include "Es/Framework/startUp.hpp"
#include "Es/Memory/freeOnDemand.hpp"
#include "Es/Profiling/memoryStats.hpp"
#include "Es/Profiling/perfLog.hpp"
#include "Es/Profiling/timer.hpp"
#include "Es/Strings/rStringB.hpp"
#include "Setup/Common/librarySearch.hpp"
#include "Setup/UnInstall/gameDirs.hpp"

namespace
{
// The string banks outlive every holder of an interned text built after them,
// and report the texts still held; the output hook outlives the banks. The
// first step comes before any library is loaded.
constexpr StartUpStep Steps[] = {
  {"library search in System32", LimitLibrarySearchToSystem, false},
  {"GetProcessMemoryInfo", LoadPsapi, false},
  {"events counter set", [] { EventsCounterSet(); }, true},
  {"timing counter set and capture slots", [] { TimingCounterSet(); }, true},
  {"timer calibration", InitPerfTickScale, false},
  {"profiling main thread", SetPerfMainThread, false},
  {"default AppFrameFunctions", [] { DefaultAppFrameFunctions(); }, true},
  {"release list", InitReleaseList, true},
  {"case-sensitive RStringBank", [] { GetRStringBank(); }, true},
  {"shared empty RStringB", InitEmptyRStringB, true},
  {"case-insensitive RStringBank", [] { GetRStringBankI(); }, true},
  {"shared empty RStringBI", InitEmptyRStringBI, true},
  {"case-insensitive bank's empty item", RStringBankTraitsNoCase::InitNullRecord, true},
  {"UserFilesInfo", InitUserFilesInfo, true},
  {"bank file table's empty entry", MapClassTraits<BankEntry>::InitNullRecord, true},
  {"case-sensitive bank's empty item", RStringBankTraits::InitNullRecord, true},
  {"BankList", [] { GetBankList(); }, true},
  {"bank decoder registry", InitBankDecoders, true},
  {"list of loaded file pages", InitLoadedPages, true},
  {"default QFBankFunctions", [] { DefaultQFBankFunctions(); }, true},
  {"current language", InitStringtableLanguage, true},
  {"string-table list and string-id registry", InitStringtables, true},
  {"string tables' hooks", [] { DefaultStringtableExtParserFunctions(), StringtablePreprocessorFunctions(); }, true},
  {"default PreprocessorFunctions", [] { DefaultPreprocessorFunctions(); }, true},
  {"not-found macro parameter", [] { NotFoundMacroParam(); }, true},
  {"not-found macro and its symbol table", [] { NotFoundMacro(); }, true},
  {"shared string \"access\"", [] { ParamAccessName(); }, true},
  {"ParamEntryError instance", [] { GetParamEntryError(); }, true},
  {"configuration name index's empty item", MapClassTraits<ParamEntryIndexItem>::InitNullRecord, true},
  {"default EvaluatorFunctions", [] { DefaultEvaluatorFunctions(); }, true},
  {"default LocalizeStringFunctions", [] { DefaultLocalizeStringFunctions(); }, true},
  // Game configurations are read through the C-style preprocessor too.
  {"CPreprocessorFunctions bound as preprocessor hook",
   [] { CurrentPreprocessorFunctions = &ConfigPreprocessorFunctions(); }, true},
};

struct StartUp
{
  StartUp() { RunStartUp(Steps); }
};

// Before every default-priority initialiser of the program and the libraries.
__attribute__((init_priority(101))) StartUp startUp;
} // namespace
