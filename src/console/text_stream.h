/*
** The screen's texts as a byte stream on handle 1, for a standard output
** that is not the console.  Internal to the console.
*/
#ifndef JOINPAK_TEXT_STREAM_H
#define JOINPAK_TEXT_STREAM_H

#include <cstdint>

/* The stream starts at column 1 in every run. */
void StartStream();
/* The column the next byte of the stream goes to, as the fit rule sees it. */
uint8_t StreamColumn();
/* The bytes as they are, but a line end of either kind as CR LF. */
void PutInStream(const char *bytes, uint16_t length);

#endif
