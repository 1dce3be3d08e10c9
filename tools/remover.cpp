/*
 * Exported C entry points handing their work to Uninstall and AnyServiceRunning; their arguments
 * go unused.
 */
#include "tools/remover.h"

#include "tools/remover_steps.h"

extern "C" long UninstInitialize(void*, void*, long) {
  vmr::tools::Uninstall();
  return 0;
}

extern "C" long UninstUnInitialize(void*, void*, long) { return 0; }

extern "C" long CheckVMRDESKServices() { return vmr::tools::AnyServiceRunning() ? 1 : 0; }
