/*
** Entry of a service called by the merge driver.
**
** Every public service starts with ENTER_SERVICE().  The outermost entry
** notes where the driver's call returns to, the place a report names.
**
** DOS's critical-error interrupt must not return into the failing DOS call,
** so the handler leaves it by jumping to the resume point, which then turns
** the critical error into a run-time error raised as the running service's.
** The resume point is set once, by the start's frame that the whole run
** lives in, and not by every service: the error ends the run, so no frame
** of the service is needed again, and a service that sets no resume point
** keeps its values in registers.  This entry runs several times per record
** copied.
**
** ServiceScope counts the depth down again on a service's return only.  A
** jump runs no destructor, so every jump in the system ends the run, and
** the frame it lands in sets the depth afresh.
*/
#ifndef JOINPAK_SERVICE_H
#define JOINPAK_SERVICE_H

#include "platform/compiler.h"

#include <cstdint>

/* A place a jump goes back to (SET_RESUME_POINT). */
struct ResumePoint {
  void *slots[RESUME_POINT_SLOTS];
};

extern ResumePoint ServiceResume;
extern const void *ServiceReturnAddress;
extern unsigned ServiceDepth;

/* Kept inline, which -Os would not do by itself. */
struct ServiceScope {
  explicit ALWAYS_INLINE ServiceScope(const void *returnAddress) {
    if (ServiceDepth == 0) ServiceReturnAddress = returnAddress;
    ++ServiceDepth; /* in memory: no register is taken for the old value */
  }
  ALWAYS_INLINE ~ServiceScope() { --ServiceDepth; }
  NOT_COPYABLE(ServiceScope);
};

/* Goes on from the resume point, set by the frame the run lives in. */
NO_RETURN void ResumeService();
/* What the service does once it is back from a critical error. */
NO_RETURN void ContinueCriticalError();

#define ENTER_SERVICE() ServiceScope serviceScope(CALLER_ADDRESS())

#endif
