/*
** The resume point of a critical error and the place of the running
** service's call.
*/
#include "service.h"

ResumePoint ServiceResume;
const void *ServiceReturnAddress;
unsigned ServiceDepth;

void ResumeService() {
  JUMP_TO_RESUME_POINT(ServiceResume);
}
