// Program entry: the environment is prepared before any thread or toolkit
// call exists, then the start-up sequence takes over.
#include <string>
#include <vector>

#include "desktop/env_prep.h"
#include "app/startup.h"
#include "runtime/memory.h"

int main(int argc, char** argv) {
  app::configure_allocator();
  startup::prepare_process_env();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  return startup::run(startup::read_launch_options(args));
}
