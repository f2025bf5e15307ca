/*
** The running service's resume point and the place of its call.
*/
#include "service.h"

ResumePoint ServiceResume;
const void *ServiceReturnAddress;
unsigned ServiceDepth;

void ResumeService() {
  JUMP_TO_RESUME_POINT(ServiceResume);
}
