#include "runtime/runtime.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "runtime/log.h"

namespace app {
namespace {

std::size_t default_threads() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

}  // namespace

Runtime::Runtime(std::size_t threads) : threads_(threads == 0 ? default_threads() : threads), pool_(threads_) {}

Runtime::~Runtime() { stop(); }

Runtime& Runtime::global() {
  // Never destroyed: detached tasks may still hold work when the process
  // leaves main(); the shell stops the pool and exits without unwinding it.
  static Runtime* rt = new Runtime();
  return *rt;
}

void Runtime::stop() {
  std::call_once(stopped_, [this] {
    pool_.stop();
    pool_.join();
  });
}

void Runtime::join() {
  std::call_once(stopped_, [this] { pool_.join(); });
}

void Runtime::on_task_end(std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    diag::debug(std::string("task ended with an exception: ") + ex.what());
  } catch (...) {
    diag::debug("task ended with an exception");
  }
}

}  // namespace app
