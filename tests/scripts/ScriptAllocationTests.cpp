// A script run allocates nothing: the registers and candidate lists exist before it, and
// text is formatted on the stack. Counted by replacing the global allocation functions.
#include "AllocationCounter.h"
#include "ScriptFixture.h"

namespace scripts_test {
namespace {

TEST_F(ScriptFixture, ARunAllocatesNothing) {
  UseMachine(1000000, false);
  world.keepText = false;
  world.configuration = {{"Gamma", "1.5"}};
  const std::vector<uint8_t> code = Assemble(R"(
      set 100, r20
    loop:
      mul r20, 3, r21
      fdiv 1.0, 3.0, r22
      printi r21
      sayf r22
      print "text"
      configf "Gamma"
      fold 20, r23, sum, filter, done
      copy r2, r3
    filter:
      ffold 20, r24, max, innerFilter, innerDone
      itof r2, r3
    innerFilter:
      set 1, r3
    innerDone:
      set 1, r3
    done:
      ext get_var, 1, r25
      sub r20, 1, r20
      jnz r20, loop
      set 0, r26
      set 0, r26
  )");
  sim::ScriptContext context = Global();
  Machine().Run(context, code);  // the candidate lists take their size once
  const long before = allocations.load();
  Machine().Run(context, code);
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_TRUE(world.errors.empty());
  EXPECT_EQ(R(20), 0);
  EXPECT_EQ(R(23), 33);
}

}  // namespace
}  // namespace scripts_test
