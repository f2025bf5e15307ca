/*
** The run-time error report, and the texts the program writes through DOS
** rather than through the console.
*/
#ifndef JOINPAK_ERROR_REPORT_H
#define JOINPAK_ERROR_REPORT_H

#include "runtime/text.h"

#include <cstdint>

/* Text and a line end through DOS's direct console output, as the report
** and the prompt after it are written; the line end keeps the console's
** print position in step. */
void PutDosText(Text text);
void PutDosLineEnd();

/* The report line of `value`, with the place of the failing call unless
** the value is of class 98h or above. */
void WriteReport(uint16_t value, uint16_t segment, uint16_t offset);

#endif
