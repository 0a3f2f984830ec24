#pragma once
// Distributions: the editions a game is sold in. The patch description names
// them (Distributions) and the marker files that tell them apart
// (WhatDistribution); payload members may come in variants for one of them,
// named with the suffix ".#" and its identifier. Worker thread; everything
// here works on what it is given.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstdint>

class ParamEntry;

struct DistributionRecord
{
  RString _id;          // the member class's name
  RString _displayName; // "name"; empty for a record that is not a candidate
  int32_t _scope = 0;   // "scope"; a candidate has one above 0
  int32_t _parent = -1; // index of an earlier record, -1 for none
};

// One record per member class of the description's Distributions, in order,
// and the identifiers of those with a scope above 0. Both arrays are emptied
// first; nothing more when the class is absent. A missing key is reported by
// the member look-up and reads empty or 0.
void ReadDistributions(ParamEntry& description, AutoArray<DistributionRecord>& records,
                       AutoArray<RString>& candidates);

// For each member class of WhatDistribution whose "file" below gameFolder
// opens and has the CRC "crc": keeps only the candidates its "distributions"
// array names (letter case ignored, order kept); stops once none is left.
// Nothing when the class is absent.
void RecogniseDistribution(ParamEntry& description, const char* gameFolder, AutoArray<RString>& candidates);

// Appends to a list of one chosen identifier the identifiers of its record's
// parent, that one's parent and so on. Returns the chosen record's display
// name for the progress log, empty when there is nothing to report (no
// record, or no name).
RString AddParentDistributions(const AutoArray<DistributionRecord>& records, AutoArray<RString>& list);

enum DistributionVariantMode
{
  VariantsOfWholeFiles = 0, // a member's key is its name without the variant suffix
  VariantsOfSteps = 1       // the file name's last extension is cut from that too
};

// Leaves each member once, in the variant that fits distributions best: a
// variant of a listed distribution ranks by its index, a plain member after
// every listed variant, a variant of an unlisted one last. Members of one key
// (letter case ignored) form a group at the place of its first member; the
// best (the earliest of equal rank) stays, as base + ".#" + distribution
// upper-cased, or as the plain base; a group of only unlisted variants goes.
void SelectDistributionVariants(AutoArray<RString>& names, const AutoArray<RString>& distributions, int mode);
