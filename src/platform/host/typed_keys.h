/*
** The keys typed on a console, as the bytes that came, decoded: the
** program's into the BIOS keyboard queue, the host's own acted on by the
** console's answers (typed_keys.cpp).  Each console reads the bytes its own
** way (a terminal, the page) into one of these.
*/
#ifndef JOINPAK_TYPED_KEYS_H
#define JOINPAK_TYPED_KEYS_H

#include <cstddef>
#include <cstdint>

struct TypedKeys {
  uint8_t bytes[256];
  size_t length; /* the bytes not decoded yet */
};

/* The console's answers to the host's own keys, which the program never
** sees: the end key (Ctrl+F9, Shift+F9) ends the run; the swap key has put
** the next disk of each set in. */
struct HostKeyAnswers {
  void (*endByKey)(uint16_t key);
  void (*disksSwapped)();
};

/* Moves the decoded keys into the BIOS queue while it has room, and
** returns how many; `final`: a lone Escape is a key.  What is not decoded
** stays, in order. */
int PushTypedKeys(TypedKeys *typed, bool final, const HostKeyAnswers &answers);
/* Looks for the end key among the keys typed, keeping every key for later:
** only the end key acts now. */
void EndIfEndKeyTyped(const TypedKeys &typed, bool final, void (*endByKey)(uint16_t key));

#endif
