// The patcher's global objects, built in one fixed order before every other
// initialiser of the program and ended in the reverse order after WinMain
// returns. Linked as an object into the program and its test copies, so that
// nothing here waits in an archive.

#include "El/ParamFile/paramClass.hpp"
#include "El/ParamFile/paramEvaluator.hpp"
#include "El/ParamFile/paramIndex.hpp"
#include "El/ParamFile/preprocessor.hpp"
#include "El/QStream/bankLog.hpp"
#include "El/QStream/fileBuffer.hpp"
#include "El/QStream/qbstream.hpp"
#include "Es/Framework/appFrame.hpp"
#include "Es/Framework/startUp.hpp"
#include "Es/Memory/freeOnDemand.hpp"
#include "Es/Profiling/memoryStats.hpp"
#include "Es/Profiling/perfLog.hpp"
#include "Es/Profiling/timer.hpp"
#include "Es/Strings/rStringB.hpp"
#include "Es/Threads/multiSync.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"
#include "Setup/Common/librarySearch.hpp"

#include <cstdlib>

namespace
{
void ReportLeakedRequests()
{
  FutureValue<uint32_t>::Count.ReportLeaks();
}

// Libraries come from the system folder before any is loaded. The output
// hook comes next and goes last: everything that reports at its end reports
// through it. The string banks outlive every holder of an interned text
// built after them, and report the texts still held.
constexpr StartUpStep Steps[] = {
  {"library search in System32", LimitLibrarySearchToSystem, false},
  {"default AppFrameFunctions", [] { DefaultAppFrameFunctions(); }, true},
  {"GetProcessMemoryInfo", LoadPsapi, false},
  {"events counter set", [] { EventsCounterSet(); }, true},
  {"timing counter set and capture slots", [] { TimingCounterSet(); }, true},
  {"timer calibration", InitPerfTickScale, false},
  {"profiling main thread", SetPerfMainThread, false},
  {"case-sensitive RStringBank", [] { GetRStringBank(); }, true},
  {"shared empty RStringB", InitEmptyRStringB, true},
  {"case-insensitive RStringBank", [] { GetRStringBankI(); }, true},
  {"shared empty RStringBI", InitEmptyRStringBI, true},
  {"case-insensitive bank's empty item", RStringBankTraitsNoCase::InitNullRecord, true},
  {"release list", InitReleaseList, true},
  {"uninstall entries", InitUninstallEntries, true},
  {"bank file table's empty entry", MapClassTraits<BankEntry>::InitNullRecord, true},
  {"case-sensitive bank's empty item", RStringBankTraits::InitNullRecord, true},
  {"main thread of AppFrameFunctions", [] { DefaultAppFrameFunctions().SetMainThread(); }, false},
  {"BankList", [] { GetBankList(); }, true},
  {"bank decoder registry", InitBankDecoders, true},
  {"list of loaded file pages", InitLoadedPages, true},
  {"default QFBankFunctions", [] { DefaultQFBankFunctions(); }, true},
  {"EventPool", [] { GetEventPool(); }, true},
  {"outstanding-request counter", [] { atexit(ReportLeakedRequests); }, true},
  {"shared string \"access\"", [] { ParamAccessName(); }, true},
  {"ParamEntryError instance", [] { GetParamEntryError(); }, true},
  {"configuration name index's empty item", MapClassTraits<ParamEntryIndexItem>::InitNullRecord, true},
  {"default EvaluatorFunctions", [] { DefaultEvaluatorFunctions(); }, true},
  {"default LocalizeStringFunctions", [] { DefaultLocalizeStringFunctions(); }, true},
  {"default PreprocessorFunctions", [] { DefaultPreprocessorFunctions(); }, true},
};

struct StartUp
{
  StartUp() { RunStartUp(Steps); }
};

// Before every default-priority initialiser of the program and the libraries.
__attribute__((init_priority(101))) StartUp startUp;
} // namespace
