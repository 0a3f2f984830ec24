/*
 * Supplies plain evaluator and localizer objects, reachable from load through two pointers:
 * numbers evaluate to zero, while texts and keys come back as given.
 */
#include "El/ParamFile/paramEvaluator.hpp"

#include "Es/Framework/exitList.hpp"

namespace
{
// Destroyed only by the exit actions that their accessors register.
constinit LoadTimeObject<EvaluatorFunctions> DefaultEvaluator;
constinit LoadTimeObject<LocalizeStringFunctions> DefaultLocalize;
} // namespace

// The address is a constant, so the pointer is set before any constructor runs.
constinit EvaluatorFunctions* CurrentEvaluatorFunctions = &DefaultEvaluator.object;
constinit LocalizeStringFunctions* CurrentLocalizeStringFunctions = &DefaultLocalize.object;

EvaluatorFunctions& DefaultEvaluatorFunctions()
{
  // Registers the object's destruction at exit; reading the pointer alone does not.
  JoinExitList<DefaultEvaluator>();
  return DefaultEvaluator.object;
}

LocalizeStringFunctions& DefaultLocalizeStringFunctions()
{
  JoinExitList<DefaultLocalize>();
  return DefaultLocalize.object;
}

void Evaluator::BeginContext() {}
void Evaluator::EndContext() {}
void Evaluator::Reserved() {}
float Evaluator::EvaluateFloat(const char*) { return 0; }
float Evaluator::EvaluateEnumValue(const char*) { return 0; }
RString Evaluator::EvaluateString(const char* text) { return RString(text); }
void Evaluator::Execute(const char*) {}
void Evaluator::DefineEnumValue(const char*, float, int, int) {}

// Makes a new object on each call and ignores the arguments.
Evaluator* EvaluatorFunctions::CreateEvaluator(int, int, int) { return new Evaluator; }

RString LocalizeStringFunctions::Localize(const char* key) { return RString(key); }
