// Symbol visibility of the notification libraries: they are built with hidden
// visibility, and only the functions marked here are seen by the programs that load them.
#pragma once

#define VMR_NOTIFY_EXPORT __attribute__((visibility("default")))
