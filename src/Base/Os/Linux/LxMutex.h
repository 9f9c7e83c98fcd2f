// Recursive mutex in caller-provided storage (pthread_mutex_t fits in 48 bytes).
#pragma once

void LxMutexInit(void* storage, unsigned bytes);
void LxMutexDestroy(void* storage);
void LxMutexEnter(void* storage);
void LxMutexLeave(void* storage);
