// Writes the seed corpora of the scenario readers' fuzz targets with the content writers:
// scenario_seed_corpus <output folder>.
#include <cstdio>
#include <string>

#include "SampleContent.h"
#include "sys/Files.h"
#include "writers/WriterFiles.h"

namespace {

// Writes one seed as root/target/name, creating the target folder first. An empty image counts as
// a failure and is never written, so an encoder that refuses its content stops the run instead of
// leaving an empty seed.
bool Seed(const std::string& root, const char* target, const char* name, const std::vector<uint8_t>& bytes) {
  std::string folder = root + "/" + target;
  if (!sys::MakeDirectories(folder) || bytes.empty() || !content::SaveBytes(folder + "/" + name, bytes)) {
    std::fprintf(stderr, "cannot write seed %s/%s\n", folder.c_str(), name);
    return false;
  }
  return true;
}

}  // namespace

// Exits with 2 on wrong usage, 1 if any seed could not be written, and 0 when all nine were
// written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scenario_seed_corpus <output folder>\n");
    return 2;
  }
  const std::string root = argv[1];
  content::ScnFile noPlayers;
  // Keeps only the sample's first object type, which gives a smaller class file beside the full
  // sample.
  content::OcsFile oneType = samples::ObjectClasses();
  oneType.types.resize(1);
  // A script file that names one script and has no blocks.
  content::UiaFile noBlocks;
  noBlocks.scripts = {"a.bin"};
  // The && chain stops at the first failed seed, so the seeds after it are not written and the
  // exit code is 1.
  bool ok = Seed(root, "fuzz_scn_reader", "sample.scn", content::EncodeScn(samples::Settings())) &&
            Seed(root, "fuzz_scn_reader", "defaults.scn", content::EncodeScn(noPlayers)) &&
            Seed(root, "fuzz_tsc_reader", "sample.tsc", content::EncodeTsc(samples::Entries())) &&
            Seed(root, "fuzz_object_class_reader", "sample.ocs", content::EncodeObjectClassFile(samples::ObjectClasses())) &&
            Seed(root, "fuzz_object_class_reader", "one_type.ocs", content::EncodeObjectClassFile(oneType)) &&
            Seed(root, "fuzz_footprint_model_reader", "sample.mdl", content::EncodeFootprintModel(samples::Footprint())) &&
            Seed(root, "fuzz_object_layout_reader", "sample.olo", content::EncodeObjectLayout(samples::Layout())) &&
            Seed(root, "fuzz_ai_script_reader", "sample.uia", content::EncodeAIScriptFile(samples::Scripts())) &&
            Seed(root, "fuzz_ai_script_reader", "no_blocks.uia", content::EncodeAIScriptFile(noBlocks));
  return ok ? 0 : 1;
}
