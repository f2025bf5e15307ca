/*
 * Joins three pieces that all lie on one disk and checks the return code and the final screen.
 */
#include "screen_fixtures.h"
#include "sim.h"

#include <gtest/gtest.h>

TEST(Smoke, RunsToCompletion) {
  SimReset();
  auto disk = Drive('A').disk = NewDisk();
  disk->AddFile("VQUAD1.QD", std::vector<uint8_t>(4096 * 139, 1));
  disk->AddFile("VQUAD2.QD", std::vector<uint8_t>(4096 * 296, 2));
  disk->AddFile("VQUAD3.QD", std::vector<uint8_t>(4096 * 10, 3));
  Sim().commandTail = " a:";
  // One Enter for each of the two disk prompts; no disk is swapped, since drive A already holds
  // every piece.
  Sim().script = {Key(KEY_ENTER), Key(KEY_ENTER)};
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 0);
  screens::ExpectScreen(r.screen, "final_80x25.txt");
}
