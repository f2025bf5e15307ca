/*
** A run of the program on the test machine: the machine made ready, the
** program started, and what it left collected.
*/
#include "sim_internal.h"

#include "platform/pc_model/vector_table.h"

#include <csetjmp>

// Runs the program once and gathers what it left. SimRun clears the shared Run state, fills the
// model from the settings in Sim(), then starts the program under a setjmp, so that CollectResult
// can read the screen, handles and vectors afterwards. PageRows serves both text and attributes,
// its byteOffset choosing which half of each cell is read.
static std::vector<std::string> PageRows(int byteOffset, bool trim) {
  std::vector<std::string> rows;
  const uint8_t *page = ModelPageMemory();
  for (unsigned r = 0; r < ModelRows(); ++r) {
    std::string row;
    // At 80 columns, row 1, column 2 has its character at byte 164 and its attribute at 165.
    for (unsigned c = 0; c < ModelColumns(); ++c)
      row += (char)page[2 * (r * ModelColumns() + c) + byteOffset];
    // A blank row becomes an empty string but is kept, so indexes still match screen rows.
    if (trim)
      while (!row.empty() && row.back() == ' ')
        row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> SimScreenAttributes() {
  return PageRows(1, false);
}

static void CollectResult() {
  SimResult &r = Run.result;
  r.screen = PageRows(0, true);
  bool visible = false;
  ModelCursor(&r.cursorRow, &r.cursorColumn, &visible);
  ++r.cursorRow;
  ++r.cursorColumn;
  r.cursorVisible = visible;
  r.openHandles = 0;
  // Entries 0 to 4 are the standard handles set by PrepareHandles and don't count as left open.
  for (size_t h = 5; h < Run.handles.size(); ++h)
    if (Run.handles[h].kind != HANDLE_CLOSED) ++r.openHandles;
  // The Ctrl-C vector is not compared, since the program leaves its restoring to DOS.
  r.vectorsRestored = VectorTable[INT_DIVIDE_FAULT] == DefaultVector(INT_DIVIDE_FAULT) &&
                      VectorTable[INT_OVERFLOW_TRAP] == DefaultVector(INT_OVERFLOW_TRAP) &&
                      VectorTable[INT_CRITICAL_ERROR] == DefaultVector(INT_CRITICAL_ERROR);
  r.criticalHandlerInstalled = HandlerOn(INT_CRITICAL_ERROR) != nullptr;
  r.breakCheck = Sim().breakCheck;
  r.keysLeft = ModelKeysWaiting();
}

static void PutStartScreen() {
  uint8_t *page = ModelPageMemory();
  unsigned columns = ModelColumns();
  for (unsigned r = 0; r < Sim().startScreen.size() && r < ModelRows(); ++r) {
    const std::string &row = Sim().startScreen[r];
    for (unsigned c = 0; c < columns; ++c) {
      page[2 * (r * columns + c)] = c < row.size() ? (uint8_t)row[c] : ' ';
      page[2 * (r * columns + c) + 1] = Sim().startAttribute;
    }
  }
}

static void PrepareHandles() {
  // maxHandles must be at least 5, as the entries below are written unconditionally.
  Run.handles.assign(Sim().maxHandles, SimHandle());
  Run.handles[0].kind = Sim().stdinRedirected ? HANDLE_INPUT_FILE : HANDLE_CONSOLE;
  if (Sim().stdinRedirected) {
    Run.handles[0].node = std::make_shared<SimNode>();
    Run.handles[0].node->data = Sim().stdinBytes;
  }
  Run.handles[1].kind = Sim().stdoutToNul        ? HANDLE_NUL
                        : Sim().stdoutRedirected ? HANDLE_OUTPUT_FILE
                                                 : HANDLE_CONSOLE;
  Run.handles[2].kind = HANDLE_CONSOLE;
  Run.handles[3].kind = HANDLE_NUL; /* AUX and PRN stand for devices nobody uses */
  Run.handles[4].kind = HANDLE_NUL;
}

SimResult SimRun() {
  Run = SimRunState();
  ResetVectorTable();
  PrepareHandles();
  ModelMachine pc = Sim().pc;
  pc.hooks = ModelHooks{SimKeyboardIdle, SimVideoChanged};
  ModelReset(pc);
  PutStartScreen();
  ModelSetCommandTail(Sim().commandTail.data(), (uint16_t)Sim().commandTail.size());
  for (uint16_t key : Sim().typeAhead)
    ModelKeyPush(key);
  for (SimFault &fault : Sim().faults)
    fault.hits = fault.counted = 0;
  // A jump to this point returns nonzero, which skips StartProgram and goes on to collecting.
  if (setjmp(SimEndOfRun()) == 0) StartProgram();
  CollectResult();
  return Run.result;
}
