/*
 * Closes the held handle if valid, then always resets it to invalid.
 */
#include "process_helper/unique-handle.h"

#include "winhost/handles.h"

void UniqueHandle::Close() {
  if (IsValid()) winhost::CloseHandle(handle_);
  handle_ = winhost::INVALID_HANDLE_VALUE;
}
