// The worker thread's COM apartment: libVLC's Windows modules expect the threads that drive the
// media player to be in the multithreaded apartment. Nothing to do on other systems.
#pragma once

namespace ixo {

class WorkerApartment {
 public:
  WorkerApartment();   // joins the multithreaded apartment (the result is not needed)
  ~WorkerApartment();  // leaves it, after libVLC was released
  WorkerApartment(const WorkerApartment&) = delete;
  WorkerApartment& operator=(const WorkerApartment&) = delete;

 private:
  bool joined_ = false;
};

}  // namespace ixo
