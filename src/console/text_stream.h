/*
** The screen's texts as a byte stream on handle 1, for a standard output
** that is not the console.  Internal to the console.
*/
#ifndef JOINPAK_TEXT_STREAM_H
#define JOINPAK_TEXT_STREAM_H

#include <cstdint>

/* The stream starts at column 1 in every run. */
void StartStream();
/* The bytes as they are, but a line end of either kind as CR LF. */
void PutInStream(const char *bytes, uint16_t length);
/* An item of the screen's texts, on a new line first when the fit rule
** says so for rows of `columns`. */
void PutItemInStream(const char *bytes, uint16_t length, uint8_t columns);

#endif
