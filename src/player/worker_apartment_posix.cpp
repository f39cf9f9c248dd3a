/*
 * Nothing is joined or left here, so joined_ stays false.
 */
#include "player/worker_apartment.h"

namespace ixo {

WorkerApartment::WorkerApartment() = default;
WorkerApartment::~WorkerApartment() = default;

}  // namespace ixo
