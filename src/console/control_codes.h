/*
** The control codes the console acts on when they come in a text, on the
** screen and in a redirected stream alike.
*/
#ifndef JOINPAK_CONTROL_CODES_H
#define JOINPAK_CONTROL_CODES_H

enum {
  CC_BELL = 7,
  CC_TAB = 9,
  CC_LINE_FEED = 10,
  CC_HOME = 11, /* the print position to row 1, column 1 */
  CC_CLEAR = 12,
  CC_RETURN = 13,
  CC_RIGHT = 28,
  CC_LEFT = 29,
  CC_UP = 30,
  CC_DOWN = 31
};
/* A tab goes to the next column after a multiple of this many. */
enum { TAB_WIDTH = 8 };

#endif
