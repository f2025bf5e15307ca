/*
** The keys typed on a console, decoded (typed_keys.h): the same on Linux
** and in the page, whatever reads the bytes.
*/
#include "platform/host/typed_keys.h"

#include "platform/host/host.h"
#include "platform/host/host_keys.h"

#include <cstring>

static bool IsEndKey(uint16_t key) {
  return key == KEY_CTRL_F9 || key == KEY_SHIFT_F9;
}

int PushTypedKeys(TypedKeys *typed, bool final, const HostKeyAnswers &answers) {
  int pushed = 0;
  size_t used = 0;
  while (used < typed->length && ModelKeysWaiting() < MODEL_KEY_QUEUE_ROOM) {
    uint16_t key = 0;
    size_t taken = DecodeKey(typed->bytes + used, typed->length - used, final, &key);
    if (taken == 0) break;
    used += taken;
    if (IsEndKey(key)) answers.endByKey(key);
    if (IsDiskSwapKey(key)) {
      SwapDisks(); /* the host's key, never the program's */
      answers.disksSwapped();
      continue;
    }
    if (key != NO_KEY && ModelKeyPush(key)) ++pushed;
  }
  memmove(typed->bytes, typed->bytes + used, typed->length - used);
  typed->length -= used;
  return pushed;
}

void EndIfEndKeyTyped(const TypedKeys &typed, bool final, void (*endByKey)(uint16_t key)) {
  for (size_t used = 0; used < typed.length;) {
    uint16_t key = 0;
    size_t taken = DecodeKey(typed.bytes + used, typed.length - used, final, &key);
    if (taken == 0) break;
    if (IsEndKey(key)) endByKey(key);
    used += taken;
  }
}
