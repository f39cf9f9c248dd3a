#include "player/worker_apartment.h"

#include <objbase.h>

namespace ixo {

// Every successful CoInitializeEx (S_FALSE included) is balanced by one CoUninitialize.
WorkerApartment::WorkerApartment() : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}

WorkerApartment::~WorkerApartment() {
  if (joined_) CoUninitialize();
}

}  // namespace ixo
