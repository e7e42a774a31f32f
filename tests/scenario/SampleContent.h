// Small scenario files built with the content writers, shared by the tests and by the
// generator of the fuzz targets' seed corpora.
#pragma once
#include <cstdint>
#include <vector>

#include "writers/AIScriptWriter.h"
#include "writers/FootprintModelWriter.h"
#include "writers/ObjectClassWriter.h"
#include "writers/ObjectLayoutWriter.h"
#include "writers/ScnWriter.h"
#include "writers/TscWriter.h"

namespace samples {

// Every field set to a value of its own, players 0 and 2 present (P = 3).
content::ScnFile Settings();
// Two footprint models ("foot.mdl" and "."), two profiles, types: 0 defined, 1 empty,
// 2 defined with chained actions 2, 5 and 9.
content::OcsFile ObjectClasses();
content::FootprintModelFile Footprint();
// Three placeable units for P = 3 and classes 0 and 2.
std::vector<content::ColoRecord> Layout();
// Scripts "stop.bin" and "walk.bin"; command blocks for types 0 and 2.
content::UiaFile Scripts();
content::TscEntries Entries();

}  // namespace samples
