/*
** The test machine's state outside DOS's file services: disks and drives,
** the user at the keyboard, the interrupts DOS enters and the end of a
** run.  DOS's process services are sim_process.cpp's, the run itself
** sim_run.cpp's.
*/
#include "sim_internal.h"

#include "platform/pc_model/vector_table.h"

#include <csetjmp>

// Holds the one simulated machine, the state of its current run and the jump buffer that ends the
// run. A test fills the machine through Sim, Drive and the disk builders before it starts the
// program. While the program runs, SimKeyboardIdle plays the scripted user, and critical errors,
// processor faults and break keys go to the handlers on the program's vectors. The endings raised
// here all pass through SimEndRun, which stores the return code and jumps back to the run's start.
SimRunState Run;
static SimMachine Machine;
static std::jmp_buf EndOfRun;

std::jmp_buf &SimEndOfRun() {
  return EndOfRun;
}

// Empty polls allowed in a row before a program that only looks for keys, without waiting, counts
// as hung.
enum { IDLE_POLL_LIMIT = 20000 };

SimMachine &Sim() {
  return Machine;
}

SimDrive &Drive(char letter) {
  // The letter may be in either case but must be A to Z, since it indexes the 26 drives directly.
  return Machine.drives[UpperAscii((uint8_t)letter) - 'A'];
}

SimDiskRef NewDisk() {
  return std::make_shared<SimDisk>();
}

void SimReset() {
  // Replaces everything a test may have set, armed faults, script and hooks included; Run is not
  // touched.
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
      // Empty pieces are dropped, so leading, doubled and trailing separators do no harm; AddFile
      // passes a directory with a trailing one.
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Compares the names exactly, case included, unlike the lookup DOS does. A test can thus place and
// find an entry that DOS itself cannot reach by name.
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
      // The children are held by pointer, so references to nodes given out earlier survive the
      // growth of this vector.
      node->children.push_back(made);
      next = made.get();
    }
    node = next;
  }
  return *node;
}

SimNode &SimDisk::AddFile(const std::string &path, std::vector<uint8_t> data, uint8_t attributes) {
  std::vector<std::string> parts = SplitPath(path);
  // The path needs at least one name, as the last part becomes the file.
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
  // No check for an equal name: a second file is a second entry, and Find gives the first.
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
  // The step holds its own reference to the disk until it is taken. A null disk empties the drive.
  return Do([drive, disk] { Drive(drive).disk = disk; });
}

void SimKeyboardIdle(bool mustWait) {
  while (Run.scriptIndex < Machine.script.size()) {
    // The index moves on before the action runs, so an action is not taken twice even if it leads
    // back here. The action must not alter the script, as step refers into it.
    SimStep &step = Machine.script[Run.scriptIndex++];
    if (step.action) {
      step.action();
      // An action is not a key, so the loop goes on: a disk swap and the key press after it happen
      // in the same idle call.
      continue;
    }
    ModelKeyPush(step.key);
    Run.idlePolls = 0;
    return;
  }
  /* Nobody is going to press a key: the program waits for ever. */
  if (mustWait || ++Run.idlePolls > IDLE_POLL_LIMIT) SimEndRun(SIM_HUNG, true);
}

void SimVideoChanged(bool content) {
  if (Machine.onVideoChange) Machine.onVideoChange(content);
}

/* --------------------------------------------------------------- vectors */

uint8_t SimCriticalError(uint8_t number, bool write, int drive, bool notDisk,
                         uint16_t deviceAttribute) {
  uint16_t version = (uint16_t)(Machine.dosMajor | (Machine.dosMinor << 8));
  uint8_t answer = EnterCriticalHandler(number, write, drive, notDisk, deviceAttribute, version,
                                        Machine.defaultCriticalAnswer);
  // Abort ends the run here, so callers see only the other answers.
  if (answer == CA_ABORT) SimEndRun(SIM_ABORTED, false);
  return answer;
}

void SimProcessorFault(uint8_t vector, uint16_t segment, uint16_t offset) {
  InterruptFrame frame = {};
  frame.number = vector;
  frame.faultSegment = segment;
  frame.faultOffset = offset;
  InterruptHandler handler = HandlerOn(vector);
  // Without a handler of the program's own there is nothing to return to, so the run ends as DOS
  // would end it.
  if (!handler) SimEndRun(SIM_DOS_CRITICAL_END, false);
  handler(&frame);
}

void SimCheckBreak() {
  if (!Machine.breakCheck || ModelKeysWaiting() == 0) return;
  uint16_t key = 0;
  KeyboardPeek(true, &key);
  // Ctrl-C has character 3 and Ctrl-Break is the whole word 0. F1 (3B00h) also has a zero
  // character but is left in the queue. Only the first waiting key is looked at.
  if ((key & 0xFF) != 3 && key != 0) return;
  // Takes the break key out, or the next DOS call would notice it again.
  KeyboardRead(true);
  InterruptFrame frame = {};
  frame.number = INT_CTRL_C_EXIT;
  InterruptHandler handler = HandlerOn(INT_CTRL_C_EXIT);
  if (!handler) SimEndRun(SIM_DOS_CTRL_BREAK_END, false);
  handler(&frame);
}

/* ------------------------------------------------------------- the run */

uint16_t StackSpace() {
  return Machine.stackSpace;
}

void SimEndRun(int returnCode, bool hung) {
  Run.result.returnCode = returnCode;
  Run.result.hung = hung;
  // Needs the jump buffer set by a function that is still active. Destructors of the frames in
  // between do not run, and the result has to be stored first.
  std::longjmp(EndOfRun, 1);
}

void DosTerminateOldStyle() {
  SimEndRun(SIM_OLD_STYLE_END, false);
}
