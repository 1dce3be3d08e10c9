// The uninstall library, libremover.so: the installer's uninstall step loads it by
// name and calls these, its only exports (remover_steps.h says what they do).
//   UninstInitialize: tells the user to restart, stops and deletes the suite's
//     services, deletes the suite's listed files; 0.
//   UninstUnInitialize: nothing; 0.
//   CheckVMRDESKServices: 1 when a service of the suite runs, else 0.
#pragma once

#define VMR_REMOVER_EXPORT __attribute__((visibility("default")))

extern "C" {
VMR_REMOVER_EXPORT long UninstInitialize(void* window, void* instance, long reserved);
VMR_REMOVER_EXPORT long UninstUnInitialize(void* window, void* instance, long reserved);
VMR_REMOVER_EXPORT long CheckVMRDESKServices();
}
