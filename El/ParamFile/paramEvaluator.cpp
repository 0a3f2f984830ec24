#include "El/ParamFile/paramEvaluator.hpp"

namespace
{
constinit EvaluatorFunctions DefaultEvaluatorFunctions;
constinit LocalizeStringFunctions DefaultLocalizeStringFunctions;
} // namespace

constinit EvaluatorFunctions* CurrentEvaluatorFunctions = &DefaultEvaluatorFunctions;
constinit LocalizeStringFunctions* CurrentLocalizeStringFunctions = &DefaultLocalizeStringFunctions;

void Evaluator::BeginContext() {}
void Evaluator::EndContext() {}
void Evaluator::Reserved() {}
float Evaluator::EvaluateFloat(const char*) { return 0; }
float Evaluator::EvaluateEnumValue(const char*) { return 0; }
RString Evaluator::EvaluateString(const char* text) { return RString(text); }
void Evaluator::Execute(const char*) {}
void Evaluator::DefineEnumValue(const char*, float, int, int) {}

Evaluator* EvaluatorFunctions::CreateEvaluator(int, int, int) { return new Evaluator; }

RString LocalizeStringFunctions::Localize(const char* key) { return RString(key); }
