#pragma once
// Replaceable hooks of the configuration library: the expression evaluator
// (one per file, made by the evaluator factory) and the localiser of string
// values. Each hook pointer refers to a default object from load; a program
// points it at its own object before any configuration is read.

#include "Es/Strings/rString.hpp"

class SerializeBinStream;

class Evaluator
{
public:
  constexpr Evaluator() = default;
  virtual ~Evaluator() = default;

  // Bracket the parse of a root body and every text evaluation of an
  // expression value.
  virtual void BeginContext();
  virtual void EndContext();
  // The enum table of a binarized file (paramBinary.cpp).
  virtual void ReadEnumTable(SerializeBinStream& f);
  virtual void WriteEnumTable(SerializeBinStream& f);
  // Kept in its place among the operations; nothing calls it, and the
  // default does nothing.
  virtual void Reserved();
  virtual float EvaluateFloat(const char* text);
  virtual float EvaluateEnumValue(const char* text);
  virtual RString EvaluateString(const char* text);
  virtual void Execute(const char* text);
  virtual void DefineEnumValue(const char* name, float value, int a, int b);
};

class EvaluatorFunctions
{
public:
  constexpr EvaluatorFunctions() = default;
  virtual ~EvaluatorFunctions() = default;

  // A new evaluator the caller owns; the default ignores the arguments.
  virtual Evaluator* CreateEvaluator(int a, int b, int flag);
};

class LocalizeStringFunctions
{
public:
  constexpr LocalizeStringFunctions() = default;
  virtual ~LocalizeStringFunctions() = default;

  // The default gives the key itself.
  virtual RString Localize(const char* key);
};

// Valid from load: constant-initialised, never cleared.
extern EvaluatorFunctions* CurrentEvaluatorFunctions;
extern LocalizeStringFunctions* CurrentLocalizeStringFunctions;
// The default objects; the first call of each puts its destructor on the exit
// list.
EvaluatorFunctions& DefaultEvaluatorFunctions();
LocalizeStringFunctions& DefaultLocalizeStringFunctions();
