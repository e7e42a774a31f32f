// Every scenario file cut at every offset is refused with a text, and leaves what the
// reader was given to fill as it was.
#include <gtest/gtest.h>

#include <functional>

#include "SampleContent.h"
#include "bytes/ByteReader.h"
#include "host/AIScriptFile.h"
#include "host/FootprintModelFile.h"
#include "host/ObjectLayout.h"
#include "host/ObjectClassFile.h"
#include "host/ScenarioEntryFile.h"
#include "host/ScenarioSettings.h"

namespace {

// One sample image, paired with a reader wrapper that checks the destination it was handed.
struct FileCase {
  const char* name;
  std::vector<uint8_t> bytes;
  // For most cases this is the whole image size. The model case is shorter because bytes past the
  // reader's part may be cut without a refusal.
  size_t requiredLength;  // cuts shorter than this must fail
  // Reads the image; true on success. On failure the destination must be unchanged.
  std::function<bool(std::span<const uint8_t>, std::string&)> read;
};

// The model loader given to the class table reader. It always succeeds with an empty model, so the
// table reads without any model files present.
bool UnusedModels(const std::string&, FootprintModel& model, std::string&) {
  model = FootprintModel{};
  return true;
}

// Each wrapper first marks its destination with a value the reader would not leave by chance. On a
// failed read it expects that mark to be untouched.
std::vector<FileCase> Cases() {
  std::vector<FileCase> cases;
  std::vector<uint8_t> scn = content::EncodeScn(samples::Settings());
  // The settings are compared whole against a fresh object with the same window. Any field a
  // failed read changed would therefore show up, not only the window.
  cases.push_back({"scn", scn, scn.size(), [](std::span<const uint8_t> b, std::string& e) {
                     ScenarioSettings s;
                     s.window = 1234;
                     bool ok = ReadScenarioSettings(b, s, e);
                     ScenarioSettings before;
                     before.window = 1234;
                     if (!ok) { EXPECT_EQ(s, before); }
                     return ok;
                   }});
  std::vector<uint8_t> tsc = content::EncodeTsc(samples::Entries());
  cases.push_back({"tsc", tsc, tsc.size(), [](std::span<const uint8_t> b, std::string& e) {
                     GameFilesDescription d;
                     d.path = "before";
                     bool ok = ReadScenarioEntryFile(b, "x.tsc", d, e);
                     if (!ok) { EXPECT_EQ(d.path, "before"); }
                     return ok;
                   }});
  std::vector<uint8_t> ocs = content::EncodeObjectClassFile(samples::ObjectClasses());
  cases.push_back({"ocs", ocs, ocs.size(), [](std::span<const uint8_t> b, std::string& e) {
                     ObjectTypeTable t;
                     t.typeTableValue = 99;
                     bool ok = ReadObjectTypeTable(b, UnusedModels, 1, t, e);
                     if (!ok) { EXPECT_EQ(t.typeTableValue, 99); }
                     return ok;
                   }});
  std::vector<uint8_t> model = content::EncodeFootprintModel(samples::Footprint());
  // Only the head, height, size and mask are read; the client's part after them is not.
  cases.push_back({"model", model, 5 + 4 + 4 + 1 + 9, [](std::span<const uint8_t> b, std::string& e) {
                     FootprintModel m;
                     bool ok = ReadFootprintModel(b, m, e);
                     // used must still be false after a failed read.
                     if (!ok) { EXPECT_FALSE(m.used); }
                     return ok;
                   }});
  std::vector<uint8_t> colo = content::EncodeObjectLayout(samples::Layout());
  cases.push_back({"colo", colo, colo.size(), [](std::span<const uint8_t> b, std::string& e) {
                     // Two records are placed in advance; a failed read must neither clear nor
                     // resize them.
                     std::vector<ObjectLayoutRecord> r(2);
                     bool ok = ReadObjectLayout(b, r, e);
                     if (!ok) { EXPECT_EQ(r.size(), 2u); }
                     return ok;
                   }});
  std::vector<uint8_t> uia = content::EncodeAIScriptFile(samples::Scripts());
  cases.push_back({"uia", uia, uia.size(), [](std::span<const uint8_t> b, std::string& e) {
                     AIScriptSet s;
                     s.cycleLimit = 5;
                     AIScriptSetParameters p;
                     p.typeCount = 3;
                     // The script loader always fails, so any script the set names cannot be
                     // loaded. typeCount 3 is the parameter the read is checked against.
                     bool ok = ReadAIScriptSet(b, [](const std::string&, std::vector<uint8_t>&) { return false; }, p, s, e);
                     if (!ok) { EXPECT_EQ(s.cycleLimit, 5u); }
                     return ok;
                   }});
  return cases;
}

}  // namespace

// The whole image must read first, so a failing cut is known to come from the cut and not from a
// bad sample. Then every shorter prefix must be refused and leave a message.
TEST(ScenarioFiles, EveryCutIsRefusedWithAText) {
  for (const FileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(c.read(c.bytes, error)) << error;
    for (size_t length = 0; length < c.requiredLength; ++length) {
      // A copy of exactly `length` bytes, so a read past the cut is a sanitizer report.
      std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + static_cast<ptrdiff_t>(length));
      // Cleared so that a message left over from an earlier length cannot satisfy the non-empty
      // check.
      error.clear();
      ASSERT_FALSE(c.read(cut, error)) << "cut at " << length;
      EXPECT_FALSE(error.empty()) << "cut at " << length;
    }
  }
}

// Seven 0xAB bytes after a complete image must not turn a good read into a refusal.
TEST(ScenarioFiles, TrailingBytesAfterAWholeFileAreIgnored) {
  for (const FileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> longer = c.bytes;
    longer.insert(longer.end(), 7, 0xAB);
    std::string error;
    EXPECT_TRUE(c.read(longer, error)) << error;
  }
}
