// The export's clean-up of stale temporary files over the folder given as the
// one argument, run by the export tests as another copy of the program (a
// second desktop session of the same user) runs it: in a process of its own.
#include "commands/csv_export.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  commands::remove_stale_export_temporaries(argv[1]);
  return 0;
}
