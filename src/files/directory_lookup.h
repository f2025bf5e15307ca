/*
** Directory lookup: the name of the first plain file that matches a path.
*/
#ifndef JOINPAK_DIRECTORY_LOOKUP_H
#define JOINPAK_DIRECTORY_LOOKUP_H

#include "runtime/text.h"

/* The name as the directory holds it, without drive or directories; the
** empty text when no entry matches. */
SERVICE_ENTRY_POINT Text FirstMatchingName(Text path);

#endif
