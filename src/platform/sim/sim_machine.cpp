/*
** The test machine's side outside DOS's file services: disks and drives,
** the run itself, interrupt vectors and the user at the keyboard.
*/
#include "sim_internal.h"

#include "platform/pc_model/vector_table.h"

#include <csetjmp>

SimRunState Run;
static SimMachine Machine;
static std::jmp_buf EndOfRun;

enum { IDLE_POLL_LIMIT = 20000 };

SimMachine &Sim() {
  return Machine;
}

SimDrive &Drive(char letter) {
  return Machine.drives[UpperAscii((uint8_t)letter) - 'A'];
}

SimDiskRef NewDisk() {
  return std::make_shared<SimDisk>();
}

void SimReset() {
  Machine = SimMachine();
  Drive('A').exists = true;
  Drive('C').exists = true;
  Drive('C').disk = NewDisk();
}

/* ------------------------------------------------------------------ disks */

static std::vector<std::string> SplitPath(const std::string &path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

static SimNode *ChildNamed(SimNode &directory, const std::string &name) {
  for (auto &child : directory.children)
    if (child->name == name) return child.get();
  return nullptr;
}

SimNode &SimDisk::AddDirectory(const std::string &path) {
  SimNode *node = &root;
  for (const std::string &part : SplitPath(path)) {
    SimNode *next = ChildNamed(*node, part);
    if (!next) {
      auto made = std::make_shared<SimNode>();
      made->name = part;
      made->attributes = 0x10;
      node->children.push_back(made);
      next = made.get();
    }
    node = next;
  }
  return *node;
}

SimNode &SimDisk::AddFile(const std::string &path, std::vector<uint8_t> data, uint8_t attributes) {
  std::vector<std::string> parts = SplitPath(path);
  std::string name = parts.back();
  parts.pop_back();
  std::string directory;
  for (const std::string &part : parts)
    directory += part + "\\";
  SimNode &parent = AddDirectory(directory);
  auto file = std::make_shared<SimNode>();
  file->name = name;
  file->attributes = attributes;
  file->data = std::move(data);
  parent.children.push_back(file);
  return *file;
}

SimNode *SimDisk::Find(const std::string &path) {
  SimNode *node = &root;
  for (const std::string &part : SplitPath(path)) {
    node = ChildNamed(*node, part);
    if (!node) return nullptr;
  }
  return node;
}

/* ------------------------------------------------------------- the user */

SimStep Key(uint16_t key) {
  SimStep step;
  step.key = key;
  return step;
}

SimStep Do(std::function<void()> action) {
  SimStep step;
  step.action = std::move(action);
  return step;
}

SimStep InsertDisk(char drive, SimDiskRef disk) {
  return Do([drive, disk] { Drive(drive).disk = disk; });
}

void ModelKeyboardIdle(bool mustWait) {
  while (Run.scriptIndex < Machine.script.size()) {
    SimStep &step = Machine.script[Run.scriptIndex++];
    if (step.action) {
      step.action();
      continue;
    }
    ModelKeyPush(step.key);
    Run.idlePolls = 0;
    return;
  }
  /* Nobody is going to press a key: the program waits for ever. */
  if (mustWait || ++Run.idlePolls > IDLE_POLL_LIMIT) SimEndRun(SIM_HUNG, true);
}

void ModelVideoChanged(bool content) {
  if (Machine.onVideoChange) Machine.onVideoChange(content);
}

/* --------------------------------------------------------------- vectors */

static std::string VectorName(uint8_t number) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string{digits[number >> 4], digits[number & 15]};
}

FarVector DosGetVector(uint8_t number) {
  SimCountCall(FN_GET_VECTOR, VectorName(number), 0);
  return VectorTable[number];
}

void DosSetVector(uint8_t number, FarVector vector) {
  SimCountCall(FN_SET_VECTOR, VectorName(number), 0);
  VectorTable[number] = vector;
}

uint8_t SimCriticalError(uint8_t number, bool write, int drive, bool notDisk,
                         uint16_t deviceAttribute) {
  uint16_t version = (uint16_t)(Machine.dosMajor | (Machine.dosMinor << 8));
  uint8_t answer = EnterCriticalHandler(number, write, drive, notDisk, deviceAttribute, version,
                                        Machine.defaultCriticalAnswer);
  if (answer == CA_ABORT) SimEndRun(SIM_ABORTED, false);
  return answer;
}

void SimProcessorFault(uint8_t vector, uint16_t segment, uint16_t offset) {
  InterruptFrame frame = {};
  frame.number = vector;
  frame.faultSegment = segment;
  frame.faultOffset = offset;
  InterruptHandler handler = HandlerOn(vector);
  if (!handler) SimEndRun(SIM_DOS_CRITICAL_END, false);
  handler(&frame);
}

void SimCheckBreak() {
  if (!Machine.breakCheck || ModelKeysWaiting() == 0) return;
  uint16_t key = 0;
  KeyboardPeek(true, &key);
  if ((key & 0xFF) != 3 && key != 0) return;
  KeyboardRead(true);
  InterruptFrame frame = {};
  frame.number = INT_CTRL_C_EXIT;
  InterruptHandler handler = HandlerOn(INT_CTRL_C_EXIT);
  if (!handler) SimEndRun(SIM_DOS_CTRL_BREAK_END, false);
  handler(&frame);
}

uint8_t DosGetBreakCheck() {
  SimCountCall(FN_BREAK_CHECK, "get", 0);
  return Machine.breakCheck ? 1 : 0;
}

void DosSetBreakCheck(uint8_t on) {
  SimCountCall(FN_BREAK_CHECK, "set", 0);
  Machine.breakCheck = on != 0;
}

/* ------------------------------------------------------------- the run */

uint16_t StackSpace() {
  return Machine.stackSpace;
}

void SimEndRun(int returnCode, bool hung) {
  Run.result.returnCode = returnCode;
  Run.result.hung = hung;
  std::longjmp(EndOfRun, 1);
}

void DosTerminate(uint8_t returnCode) {
  SimCountCall(FN_TERMINATE, "", 0);
  SimEndRun(returnCode, false);
}

void DosTerminateOldStyle() {
  SimEndRun(SIM_OLD_STYLE_END, false);
}

static std::vector<std::string> PageRows(int byteOffset, bool trim) {
  std::vector<std::string> rows;
  const uint8_t *page = ModelPageMemory();
  for (unsigned r = 0; r < ModelRows(); ++r) {
    std::string row;
    for (unsigned c = 0; c < ModelColumns(); ++c)
      row += (char)page[2 * (r * ModelColumns() + c) + byteOffset];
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
  for (size_t h = 5; h < Run.handles.size(); ++h)
    if (Run.handles[h].kind != HANDLE_CLOSED) ++r.openHandles;
  r.vectorsRestored = VectorTable[INT_DIVIDE_FAULT] == DefaultVector(INT_DIVIDE_FAULT) &&
                      VectorTable[INT_OVERFLOW_TRAP] == DefaultVector(INT_OVERFLOW_TRAP) &&
                      VectorTable[INT_CRITICAL_ERROR] == DefaultVector(INT_CRITICAL_ERROR);
  r.criticalHandlerInstalled = HandlerOn(INT_CRITICAL_ERROR) != nullptr;
  r.breakCheck = Machine.breakCheck;
  r.keysLeft = ModelKeysWaiting();
}

static void PutStartScreen() {
  uint8_t *page = ModelPageMemory();
  unsigned columns = ModelColumns();
  for (unsigned r = 0; r < Machine.startScreen.size() && r < ModelRows(); ++r) {
    const std::string &row = Machine.startScreen[r];
    for (unsigned c = 0; c < columns; ++c) {
      page[2 * (r * columns + c)] = c < row.size() ? (uint8_t)row[c] : ' ';
      page[2 * (r * columns + c) + 1] = Machine.startAttribute;
    }
  }
}

static void PrepareHandles() {
  Run.handles.assign(Machine.maxHandles, SimHandle());
  Run.handles[0].kind = Machine.stdinRedirected ? HANDLE_INPUT_FILE : HANDLE_CONSOLE;
  if (Machine.stdinRedirected) {
    Run.handles[0].node = std::make_shared<SimNode>();
    Run.handles[0].node->data = Machine.stdinBytes;
  }
  Run.handles[1].kind = Machine.stdoutToNul        ? HANDLE_NUL
                        : Machine.stdoutRedirected ? HANDLE_OUTPUT_FILE
                                                   : HANDLE_CONSOLE;
  Run.handles[2].kind = HANDLE_CONSOLE;
  Run.handles[3].kind = HANDLE_NUL; /* AUX and PRN stand for devices nobody uses */
  Run.handles[4].kind = HANDLE_NUL;
}

SimResult SimRun() {
  Run = SimRunState();
  ResetVectorTable();
  PrepareHandles();
  ModelReset(Machine.pc);
  PutStartScreen();
  ModelSetCommandTail(Machine.commandTail.data(), (uint16_t)Machine.commandTail.size());
  for (uint16_t key : Machine.typeAhead)
    ModelKeyPush(key);
  for (SimFault &fault : Machine.faults)
    fault.hits = fault.counted = 0;
  if (setjmp(EndOfRun) == 0) StartProgram();
  CollectResult();
  return Run.result;
}
